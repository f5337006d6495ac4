#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite twice (a normal
# build and a sanitizer build), then runs every fuzz target for a bounded time.
# Goes on past failures; exits 1 when a test failed. The summary counts a window
# test that passed only on its second run as passed and as flaky.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

passed=0
failed=0
flaky=()
for flavour in normal asan; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || true
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then
    echo "test.sh: ctest ran no tests in $dir" >&2
    failed=$((failed + 1))
    rm -f "$log"
    continue
  fi
  # Names of the failed tests, one a line.
  failures() { sed -n 's/^[0-9]*://p' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null; }
  first=$(grep -q ' 0 tests failed out of ' "$log" || failures)
  # Window tests drive real X servers side by side: one that failed runs once
  # more (its first output stays above) and counts as flaky when it passes then.
  windows=$(ctest --test-dir "$dir" -N -L window | sed -n 's/^ *Test *#[0-9]*: //p')
  retry=$(grep -Fxf <(printf '%s\n' "$windows") <<<"$first" || true)
  still=$(grep -Fvxf <(printf '%s\n' "$windows") <<<"$first" || true)
  if [ -n "$retry" ]; then
    echo "== $flavour build: window tests that failed, a second time"
    pattern=$(sed 's/\./\\./g' <<<"$retry" | paste -sd '|')  # names hold letters, digits, _ . /
    ctest --test-dir "$dir" --output-on-failure -R "^($pattern)\$" 2>&1 | tee "$log" || true
    again=$(grep -q ' 0 tests failed out of ' "$log" || failures)
    while read -r name; do
      [ -n "$name" ] || continue
      if grep -Fxq "$name" <<<"$again"; then still+=$'\n'"$name"; else flaky+=("$flavour: $name"); fi
    done <<<"$retry"
  fi
  rm -f "$log"
  bad=$(grep -c . <<<"$still" || true)
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || { echo "== $flavour build: failed"; printf '  %s\n' $still; }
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
    if ! AMIGA_ROOT=$root TMPDIR=$root "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 "$corpus" 2>&1 | tail -n 40; then
      echo "== $name found a fault (its input is printed above)"
      failed=$((failed + 1))
    fi
    rm -rf "$corpus" "$root"
  done
fi

for name in "${flaky[@]}"; do echo "flaky (passed on its second run): $name"; done
echo "summary: $passed passed, $failed failed, ${#flaky[@]} flaky"
[ "$failed" -eq 0 ]
