#!/usr/bin/env bash
# Installs what is missing (test packages included), builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
TESSARYN_CMAKE_ARGS="-DTESSARYN_WERROR=ON ${TESSARYN_CMAKE_ARGS:-}" \
  scripts/setup.sh libgtest-dev libgmock-dev googletest libbenchmark-dev openssl iproute2 jackd2 \
    libasound2-plugins
ctest --test-dir build --output-on-failure -j "$(nproc)"
