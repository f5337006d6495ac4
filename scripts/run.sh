#!/usr/bin/env bash
# Installs what is needed, builds, and shows the bundled tour document: in the
# viewer's window when a display exists, else as a PNG picture (tour.png).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh normal

if [ -n "${DISPLAY:-}" ]; then
    exec build/apps/mdview/mdview examples/tour.md
fi
build/apps/mdview/mdview --png tour.png examples/tour.md
echo "run.sh: wrote $(pwd)/tour.png (no display for the window)"
