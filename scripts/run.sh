#!/usr/bin/env bash
# Installs what is needed, builds, and shows the bundled tour document: in a
# window when a display exists, else as a PNG (tour.png).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh normal

if [ ! -x build/apps/mdview/mdview ]; then
  echo "run.sh: the viewer (mdview) is not built yet; the build and the tests are."
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/apps/mdview/mdview examples/tour.md
fi
build/apps/mdview/mdview --png tour.png examples/tour.md
echo "run.sh: no display; wrote $(pwd)/tour.png"
