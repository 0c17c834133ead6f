#!/usr/bin/env bash
# Runs one test command (its arguments) with machine state of its own: private
# mount, IPC and process-id namespaces and a fresh tmpfs on /dev/shm, where
# JACK keeps its server registry, its semaphores and the user's metadata
# database, and where TMPDIR points (the tests' temporary homes; /tmp itself
# stays as it is, since a build tree may live there).
#
# Whatever the test leaves behind dies with it: when the test ends, or when
# CTest kills this script on a time-out (SIGKILL), the namespace's first
# process gets SIGKILL, which ends every process left in the namespace (jackd,
# the program, Node, Chromium), and the file system goes with the last of
# them. A server or client killed half-way so poisons nothing outside its test,
# and stale state on the machine never reaches one.
#
# Needs root or unprivileged user namespaces. Without them the test fails when
# CI=true and otherwise runs with the machine's shared state (with a warning).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
# Already inside one (a test that starts a test): nothing more to isolate.
if [ "${TESSARYN_ISOLATED:-}" = 1 ]; then exec "$@"; fi

flags=(--mount --ipc --pid --fork --kill-child --mount-proc --propagation private)
[ "$(id -u)" -eq 0 ] || flags+=(--user --map-root-user)

if ! probe=$(unshare "${flags[@]}" sh -c 'mount -t tmpfs none /dev/shm' 2>&1); then
  if [ "${CI:-}" = true ]; then
    echo "FAILED: this test needs namespaces of its own (root or user namespaces): ${probe}" >&2
    exit 1
  fi
  echo "warning: no private namespaces (${probe}); running with the machine's JACK state" >&2
  exec "$@"
fi

# The shell stays the namespace's first process: it reaps what the test
# orphans, and the test keeps the signal behaviour of an ordinary process.
# shellcheck disable=SC2016
exec unshare "${flags[@]}" sh -c '
  mount -t tmpfs -o mode=1777 tessaryn-shm /dev/shm && mkdir -m 1777 /dev/shm/tmp || exit 1
  export TESSARYN_ISOLATED=1 TMPDIR=/dev/shm/tmp
  "$@"
' run-isolated "$@"
