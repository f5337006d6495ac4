#!/usr/bin/env bash
# Long local run of one fuzz target, then its finds merged into the kept corpus.
#   scripts/fuzz.sh TARGET MINUTES      e.g. scripts/fuzz.sh document 30
# MINUTES 0 only merges the run's corpus again.
# TARGET is the name of fuzz/TARGET_fuzz.cpp (the "_fuzz" suffix may be given).
# Builds the fuzz flavour when needed. The run's own corpus stays in
# build-fuzz/corpus/TARGET between runs; crashes land in build-fuzz/artifacts/TARGET/.
# Afterwards fuzz/corpus/TARGET holds what adds coverage beyond fuzz/seeds/TARGET,
# minimised with -merge=1 on edges, each file at most FUZZ_MAX_LEN bytes (default 4096).
# The final line gives CPU time, executions and coverage; the full log is in
# build-fuzz/logs/TARGET.log (the merge's in TARGET.log.merge). FUZZ_RSS_MB caps
# the memory of a run (default 2048); FUZZ_FLAGS adds libFuzzer flags to the run,
# e.g. "-fork=1 -ignore_crashes=1" to go on past a known crash.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET MINUTES" >&2
  exit 2
fi
name=${1%_fuzz}
minutes=$2
max_len=${FUZZ_MAX_LEN:-4096}
max_files=${FUZZ_MAX_FILES:-300}
if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
  echo "fuzz.sh: no target '$name' (have: $(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz.cpp//' | tr '\n' ' '))" >&2
  exit 2
fi

# Several runs may start together: one builds, the others wait for it.
mkdir -p build-fuzz
flock build-fuzz/.build.lock scripts/build.sh fuzz >/dev/null

binary=build-fuzz/fuzz/${name}_fuzz
seeds=fuzz/seeds/$name
kept=fuzz/corpus/$name
work=build-fuzz/corpus/$name
artifacts=build-fuzz/artifacts/$name
log=build-fuzz/logs/$name.log
mkdir -p "$seeds" "$kept" "$work" "$artifacts" "$(dirname "$log")"

# The run's own ENV:, ENVARC:, T: and temporary folder, in memory: targets
# rewrite files there on every input, and two runs must not share them.
root=$(mktemp -d /dev/shm/fuzz-"$name".XXXXXX 2>/dev/null || mktemp -d)
merged=$(mktemp -d)
trap 'rm -rf "$root" "$merged"' EXIT
export AMIGA_ROOT=$root TMPDIR=$root

# New finds go into the work corpus (the first folder); seeds and kept corpus are read.
common=(-timeout=10 -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -max_len="$max_len")
TIMEFORMAT='%U %S'
status=0
if [ "$minutes" -gt 0 ]; then
  # shellcheck disable=SC2086
  { time "$binary" "${common[@]}" ${FUZZ_FLAGS:-} -max_total_time=$((minutes * 60)) -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$kept" "$seeds" >"$log" 2>&1 || status=$?; } 2>"$log.time"
  read -r user sys <"$log.time"
  rm -f "$log.time"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # Fork mode prints no final stats: its progress lines count the executions.
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
  cov=$(sed -n 's/^#[0-9].* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1 ft \2/p' "$log" | tail -n 1)
fi

# Merge: start from the seeds so only what they miss is kept, then drop them again.
cp -r "$seeds"/. "$merged"/
# Edges without hit counts: every edge stays covered by a few hundred files.
"$binary" "${common[@]}" -merge=1 -use_counters=0 "$merged" "$kept" "$work" >"$log.merge" 2>&1
for seed in "$seeds"/*; do
  [ -e "$seed" ] && rm -f "$merged/$(basename "$seed")"
done
find "$merged" -type f -size +"$max_len"c -delete
rm -rf "$kept"
mkdir -p "$kept"
cp -r "$merged"/. "$kept"/
count=$(find "$kept" -type f | wc -l)

crashes=$(find "$artifacts" -type f | wc -l)
if [ "$minutes" -eq 0 ]; then
  echo "$name: merged, $crashes artifacts, $count files kept"
  exit 0
fi
echo "$name: cpu $(awk "BEGIN { print $user + $sys }")s, ${execs:-?} executions, ${cov:-cov ? ft ?}," \
  "$crashes artifacts, $count files kept"
[ "$count" -le "$max_files" ] || echo "fuzz.sh: $kept holds $count files (more than $max_files)" >&2
exit "$status"
