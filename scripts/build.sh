#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh            normal build in build/
#   scripts/build.sh asan       AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh fuzz       libFuzzer targets with clang in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
jobs=$(nproc)
case "$flavour" in
  normal) dir=build; opts=(); targets=(all) ;;
  asan)   dir=build-asan; opts=(-DMD_SANITIZE=ON -DMD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug); targets=(all) ;;
  fuzz)   dir=build-fuzz; opts=(-DMD_FUZZ=ON -DMD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); targets=(fuzz_all) ;;
  *) echo "build.sh: unknown flavour '$flavour' (normal, asan or fuzz)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
