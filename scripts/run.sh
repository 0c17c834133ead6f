#!/usr/bin/env bash
# Installs what is missing, builds and runs the encoder with its defaults.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
exec build/tessaryn-encoder
