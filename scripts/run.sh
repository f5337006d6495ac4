#!/usr/bin/env bash
# Installs what is needed, builds, and shows the bundled tour document as a
# PNG picture (tour.png); the viewer's window is not part of this build yet.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh normal

build/apps/mdview/mdview --png tour.png examples/tour.md
echo "run.sh: wrote $(pwd)/tour.png"
