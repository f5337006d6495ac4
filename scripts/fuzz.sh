#!/usr/bin/env bash
# Long local run of one fuzz target on a corpus of its own in the build folder.
#   scripts/fuzz.sh TARGET MINUTES            e.g. scripts/fuzz.sh document 30
#   scripts/fuzz.sh --merge TARGET MINUTES    the same, then the finds into fuzz/corpus/TARGET
# TARGET is the name of fuzz/TARGET_fuzz.cpp (the "_fuzz" suffix may be given);
# MINUTES 0 with --merge only merges what earlier runs found.
# Builds the fuzz flavour when needed. The run's corpus is build-fuzz/corpus/TARGET,
# made on first use from fuzz/seeds/TARGET and fuzz/corpus/TARGET and kept between
# runs; crashes land in build-fuzz/artifacts/TARGET/. The tracked folders are only
# read, and written only by --merge: then fuzz/corpus/TARGET becomes the smallest set
# of files (greedy set cover on edges) that adds to what the seeds cover, each at
# most FUZZ_MAX_LEN bytes (default 4096), and the script warns when it holds more
# than FUZZ_MAX_FILES files (default 300).
# A progress line every FUZZ_PROGRESS seconds (default 10); the last line gives CPU
# time, executions and coverage. The full log is build-fuzz/logs/TARGET.log (the
# merge's in TARGET.log.merge). FUZZ_RSS_MB caps the memory of a run (default 2048);
# FUZZ_FLAGS adds libFuzzer flags, e.g. "-fork=1 -ignore_crashes=1" to go on past a
# known crash.
set -euo pipefail
cd "$(dirname "$0")/.."

merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [--merge] TARGET MINUTES" >&2
  exit 2
fi
name=${1%_fuzz}
minutes=$2
max_len=${FUZZ_MAX_LEN:-4096}
max_files=${FUZZ_MAX_FILES:-300}
every=${FUZZ_PROGRESS:-10}
if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
  echo "fuzz.sh: no target '$name' (have: $(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz.cpp//' | tr '\n' ' '))" >&2
  exit 2
fi
if [ "$minutes" -eq 0 ] && [ "$merge" -eq 0 ]; then
  echo "fuzz.sh: 0 minutes and no --merge: nothing to do" >&2
  exit 2
fi

# Several runs may start together: one builds, the others wait for it.
mkdir -p build-fuzz
echo "$name: building the fuzz targets in build-fuzz/ (minutes on the first run)"
flock build-fuzz/.build.lock scripts/build.sh fuzz >/dev/null

binary=build-fuzz/fuzz/${name}_fuzz
seeds=fuzz/seeds/$name
kept=fuzz/corpus/$name
work=build-fuzz/corpus/$name
artifacts=build-fuzz/artifacts/$name
log=build-fuzz/logs/$name.log
mkdir -p "$seeds" "$kept" "$work" "$artifacts" "$(dirname "$log")"
if [ -z "$(ls -A "$work")" ]; then
  cp -r "$seeds"/. "$kept"/. "$work"/
  echo "$name: corpus $work made from $seeds and $kept ($(find "$work" -type f | wc -l) files)"
fi

# The run's own ENV:, ENVARC:, T: and temporary folder, in memory: targets
# rewrite files there on every input, and two runs must not share them.
root=$(mktemp -d /dev/shm/fuzz-"$name".XXXXXX 2>/dev/null || mktemp -d)
merged=$(mktemp -d)
fuzzer=
trap 'if [ -n "$fuzzer" ]; then kill "$fuzzer" 2>/dev/null; fi; rm -rf "$root" "$merged"' EXIT
export AMIGA_ROOT=$root TMPDIR=$root

# libFuzzer's last status line as "N executions, cov C ft F, corpus K".
status_of() {
  sed -n 's/^#\([0-9]*\):\{0,1\}[[:space:]]*[A-Za-z]*[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/\1 executions, cov \2 ft \3, corpus \4/p' \
    "$1" | tail -n 1
}

# CPU seconds of a running process and its waited-for children (fork mode).
cpu_of() {
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13 + $14 + $15) / tck }' "/proc/$1/stat" \
    2>/dev/null
}

common=(-timeout=10 -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -max_len="$max_len")
status=0
if [ "$minutes" -gt 0 ]; then
  echo "$name: fuzzing for $minutes min, log in $log"
  start=$(date +%s)
  # shellcheck disable=SC2086
  "$binary" "${common[@]}" ${FUZZ_FLAGS:-} -max_total_time=$((minutes * 60)) -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1 &
  fuzzer=$!
  cpu=0
  ticks=0
  while now=$(cpu_of "$fuzzer") && [ -n "$now" ]; do
    cpu=$now
    sleep 1
    ticks=$((ticks + 1))
    if [ $((ticks % every)) -eq 0 ]; then
      elapsed=$(($(date +%s) - start))
      printf '%s: %d:%02d of %d:00, %s\n' "$name" $((elapsed / 60)) $((elapsed % 60)) "$minutes" \
        "$(status_of "$log")"
    fi
  done
  wait "$fuzzer" || status=$?
  fuzzer=
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # Fork mode prints no final stats: its progress lines count the executions.
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
  cov=$(sed -n 's/^#[0-9].* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1 ft \2/p' "$log" | tail -n 1)
  crashes=$(find "$artifacts" -type f | wc -l)
  echo "$name: cpu ${cpu}s, ${execs:-?} executions, ${cov:-cov ? ft ?}," \
    "$crashes artifacts, $(find "$work" -type f | wc -l) files in $work"
fi

if [ "$merge" -eq 0 ]; then
  [ "$minutes" -eq 0 ] || echo "$name: fuzz/ is unchanged; 'scripts/fuzz.sh --merge $name 0' keeps the finds"
  exit "$status"
fi

# Merge: start from the seeds so only what they miss is kept, then drop them again.
echo "$name: merging into $kept"
cp -r "$seeds"/. "$merged"/
# Edges without hit counts, and the fewest files that cover them.
"$binary" "${common[@]}" -set_cover_merge=1 -use_counters=0 "$merged" "$kept" "$work" >"$log.merge" 2>&1
for seed in "$seeds"/*; do
  [ -e "$seed" ] && rm -f "$merged/$(basename "$seed")"
done
find "$merged" -type f -size +"$max_len"c -delete
rm -rf "$kept"
mkdir -p "$kept"
cp -r "$merged"/. "$kept"/
count=$(find "$kept" -type f | wc -l)
echo "$name: merged, $count files kept in $kept (commit the folder to keep them)"
[ "$count" -le "$max_files" ] || echo "fuzz.sh: $kept holds $count files (more than $max_files)" >&2
exit "$status"
