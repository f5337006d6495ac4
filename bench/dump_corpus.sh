#!/usr/bin/env bash
# Writes mdview's dumps (TrueType and bitmap fonts) and the decoded pixels of its
# first PNG page for the tour, the document fuzz seeds and any further files,
# into OUTDIR, so that two builds can be compared with diff -r.
#   bench/dump_corpus.sh MDVIEW OUTDIR [FILE.md]...
set -euo pipefail
cd "$(dirname "$0")/.."
mdview=$1
out=$2
shift 2
mkdir -p "$out"
for f in examples/tour.md fuzz/seeds/document/*.md "$@"; do
  name=$(basename "$f" .md)
  DISPLAY= "$mdview" --dump "$f" >"$out/$name.ttf.json"
  DISPLAY= "$mdview" --dump --bitmap "$f" >"$out/$name.bitmap.json"
  for mode in ttf bitmap; do
    flag=""
    [ $mode = bitmap ] && flag=--bitmap
    DISPLAY= "$mdview" --png "$out/page.png" $flag "$f"
    python3 bench/png_pixels.py "$out/page.png" >"$out/$name.$mode.pixels"
  done
done
rm -f "$out/page.png"
