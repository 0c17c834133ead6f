#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, then configure and build.
# Usage: scripts/setup.sh [extra packages...]
# TESSARYN_BUILD_TARGETS: the targets to build (default: all of them).
# An extra package given as package:command (jackd2:jackd) counts as missing
# while the command is not found, whatever the package database says; after
# the installation the command must be there.
set -euo pipefail

# The test and benchmark libraries are here too: the build configures the test
# tree and the benchmarks whenever it runs, also for scripts/run.sh.
packages=(cmake ninja-build g++ pkg-config portaudio19-dev libcrypto++-dev libsodium-dev
          libfmt-dev libboost-dev libfftw3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev)
commands=()  # "package command" pairs
for p in "$@"; do
  if [[ $p == *:* ]]; then
    packages+=("${p%%:*}")
    commands+=("${p%%:*} ${p#*:}")
  else
    packages+=("$p")
  fi
done
# Node.js and npm install the pinned web packages at build time. Tested by
# command, not by package: a machine's own Node.js 20 with npm 11 conflicts with
# Debian's npm package, which would replace it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
for pair in "${commands[@]}"; do
  read -r p c <<<"$pair"
  if ! command -v "$c" >/dev/null 2>&1 && [[ " ${missing[*]} " != *" $p "* ]]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root: apt-get update && apt-get install -y --reinstall ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  # --reinstall: a package the database lists as installed may have lost its command.
  DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "${missing[@]}"
fi
for pair in "${commands[@]}"; do
  read -r p c <<<"$pair"
  if ! command -v "$c" >/dev/null 2>&1; then
    echo "The command $c (package $p) is not found in PATH ($PATH)" >&2
    exit 1
  fi
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release ${TESSARYN_CMAKE_ARGS:-}
# shellcheck disable=SC2086 # a list of target names
cmake --build build -j "$(nproc)" ${TESSARYN_BUILD_TARGETS:+--target $TESSARYN_BUILD_TARGETS}
