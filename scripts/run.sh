#!/usr/bin/env bash
# Installs what is missing, builds the encoder alone and runs it with its defaults.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# Only what it runs: the tests and benchmarks are scripts/test.sh's.
TESSARYN_BUILD_TARGETS=tessaryn-encoder scripts/setup.sh
# The web server serves its working directory under "/html/": html/ holds only
# what the pages need (settings and logs stay in $HOME).
cd "$root/html"
exec "$root/build/tessaryn-encoder"
