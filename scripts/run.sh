#!/usr/bin/env bash
# Installs what is needed, builds the viewer, the settings editor and the system
# tree (no tests, no benchmarks), and shows the bundled tour document: in the
# viewer's window when a display exists, else as one PNG picture of the whole
# tour in the build folder.
#   BUILD_DIR=DIR scripts/run.sh   builds into DIR (default: build/ in the checkout),
#                                  so that a read-only checkout works
set -euo pipefail
build=$(realpath -m "${BUILD_DIR:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target installable

viewer=$build/apps/mdview/mdview
if [ -n "${DISPLAY:-}" ]; then
    exec "$viewer" examples/tour.md
fi
"$viewer" --png "$build/tour.png" --full examples/tour.md
echo "run.sh: no display for the window; wrote the whole tour to $build/tour.png"
echo "One 800x600 page, ROW rows of body text down: $viewer --png page.png --top ROW examples/tour.md"
