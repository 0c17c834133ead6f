#!/usr/bin/env bash
# The long run: scripts/soak.sh MINUTES (default 60). Builds the encoder and
# the soak driver in build/ and runs the program on the paced file sound card
# (JACK dummy server, ALSA file device fed from a looping 20-s multiplex) for
# MINUTES, with a settings change through the JSON remote control every
# minute. Prints the resident memory and descriptors every 10 s, then the
# packets, gaps, rebuilt redundancy groups and the figures at start and end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
minutes=${1:-60}
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target tessaryn-soak -j "$(nproc)"
TESSARYN_SOAK_MINUTES="$minutes" build/tests/tessaryn-soak
