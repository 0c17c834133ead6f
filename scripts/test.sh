#!/usr/bin/env bash
# Installs what is missing (test packages included), builds and runs every test,
# then builds the fuzz targets in build-fuzz and fuzzes each for a while
# (TESSARYN_FUZZ_SECONDS, default 15). A crashing input stays in
# build-fuzz/tests/fuzz/crashes/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
TESSARYN_CMAKE_ARGS="-DTESSARYN_WERROR=ON ${TESSARYN_CMAKE_ARGS:-}" \
  scripts/setup.sh libgtest-dev libgmock-dev googletest libbenchmark-dev openssl:openssl iproute2:ip \
    jackd2:jackd jackd2:jack_lsp libasound2-plugins clang:clang++ libclang-rt-14-dev chromium:chromium \
    util-linux:unshare
# As many jobs as the CPU given to this run allows (a container's quota too).
jobs=$(scripts/test-jobs.sh)
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSARYN_FUZZ=ON -DTESSARYN_FUZZ_SECONDS="${TESSARYN_FUZZ_SECONDS:-15}"
cmake --build build-fuzz -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
