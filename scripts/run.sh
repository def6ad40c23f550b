#!/usr/bin/env bash
# Builds the game optimised with its data and runs it; arguments go to the
# game. It keeps its saves/ and config/ beside the program in build/release.
# JOBS sets the build's parallel jobs (all cores by default).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no graphical display found; the game needs one." >&2
  exit 1
fi
cd "$(dirname "$0")/.."
scripts/deps.sh
# Configured once: the build itself runs CMake again when a list file changes.
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TESTS=OFF
fi
JOBS=${JOBS:-$(nproc)}
cmake --build build/release -j "$JOBS" --target zelkor data
echo "Built build/release/zelkor with its data; starting it."
exec build/release/zelkor "$@"
