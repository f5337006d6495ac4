#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite twice (a normal
# build and a sanitizer build), then runs every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

passed=0
failed=0
for flavour in normal asan; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  log=$(mktemp)
  status=0
  # Window tests drive real X servers side by side; one that fails is run once
  # more before it counts (its first output stays in the log).
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2 2>&1 | tee "$log" || status=$?
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  bad=$(sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$status" -ne 0 ] || [ "${bad:-0}" -ne 0 ]; then
    echo "summary: $passed passed, $((failed > 0 ? failed : 1)) failed"
    exit 1
  fi
done

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz targets"
  scripts/build.sh fuzz
  seconds=${FUZZ_SECONDS:-60}
  for target in build-fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    corpus=$(mktemp -d)
    # Seeds plus the kept corpus that scripts/fuzz.sh merges.
    for kept in fuzz/seeds/${name%_fuzz} fuzz/corpus/${name%_fuzz}; do
      if [ -d "$kept" ]; then cp -r "$kept"/. "$corpus"/; fi
    done
    # Its own assigns and temporary folder, in memory where there is /dev/shm.
    root=$(mktemp -d /dev/shm/fuzz-"$name".XXXXXX 2>/dev/null || mktemp -d)
    echo "-- $name for ${seconds}s"
    AMIGA_ROOT=$root TMPDIR=$root "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
    rm -rf "$corpus" "$root"
  done
fi

echo "summary: $passed passed, $failed failed"
