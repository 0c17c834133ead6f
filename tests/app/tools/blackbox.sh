#!/usr/bin/env bash
# Runs the encoder as an operator would and checks its output, its log file and
# its exit code. Usage: blackbox.sh <encoder> <pa-version-printer> <mode>
# mode: INT, TERM, HUP or QUIT (signal after start-up), early (signal right
# after the banner), nohome (HOME names a folder that cannot be created).
set -u
encoder=$1
paVersion=$2
mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($mode): $*"
  for f in out err; do [ -f "$work/$f" ] && { echo "--- std$f"; cat "$work/$f"; }; done
  exit 1
}

# Waits (at most 10 s) until file $1 holds text $2.
waitFor() {
  for _ in $(seq 200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Runs the encoder with HOME=$1, sends SIG$2 once $3 is on stdout; sets rc.
runOnce() {
  HOME=$1 "$encoder" >"$work/out" 2>"$work/err" &
  local pid=$!
  waitFor "$work/out" "$3" || { kill -KILL $pid; fail "never printed '$3'"; }
  kill -"$2" $pid
  for _ in $(seq 200); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 $pid 2>/dev/null; then
    kill -KILL $pid
    fail "still running 10 s after SIG$2"
  fi
  wait $pid
  rc=$?
}

lineRegex='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (   debug|   trace|    info| warning|   error|critical): .*$'
fileRegex='^tessaryn_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.log$'

# The exact standard output of a run stopped by a signal after start-up.
checkStdout() {
  [ "$(sed -n 1p "$work/out")" = "This is Tessaryn 4.1.2/build 0e66c97f." ] || fail "banner line"
  [ "$(sed -n 2p "$work/out")" = "$("$paVersion")" ] || fail "audio library version line"
  [ -z "$(sed -n 3p "$work/out")" ] || fail "line 3 not empty"
  [ "$(wc -l <"$work/out")" -eq 6 ] || fail "expected 6 lines"
  sed -n 4,6p "$work/out" | grep -Evq -- "$lineRegex" && fail "log line format"
  sed -n 4p "$work/out" | grep -q -- '    info: Starting Tessaryn 4.1.2 / build 0e66c97f$' || fail "line 4"
  sed -n 5p "$work/out" | grep -q -- '    info: Received interrupt signal, shutting down$' || fail "line 5"
  sed -n 6p "$work/out" | grep -q -- '    info: Tessaryn stopping\.$' || fail "line 6"
  grep -q $'\r' "$work/out" && fail "CR in standard output"
  return 0
}

case "$mode" in
  INT | TERM | HUP | QUIT)
    home="$work/home"
    mkdir "$home"
    runOnce "$home" "$mode" "Starting Tessaryn"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    checkStdout
    logs="$home/Tessaryn_Encoder.log"
    [ "$(ls "$logs" | wc -l)" -eq 1 ] || fail "expected one log file"
    name=$(ls "$logs")
    echo "$name" | grep -Eq -- "$fileRegex" || fail "log file name $name"
    [ "$(cat "$logs/$name")" = "$(sed -n 4,6p "$work/out")" ] || fail "log file differs from the log lines"
    grep -q $'\r' "$logs/$name" && fail "CR in the log file"
    [ -z "$(find "$home" -name '*.ini')" ] || fail "a settings file was written"
    if [ "$mode" = TERM ]; then
      sleep 1.1
      runOnce "$home" TERM "Starting Tessaryn"
      [ "$rc" -eq 0 ] || fail "second run exit code $rc"
      [ "$(ls "$logs" | wc -l)" -eq 2 ] || fail "second run did not add a log file"
    fi
    ;;
  early)
    mkdir "$work/home"
    runOnce "$work/home" TERM "This is Tessaryn"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    ;;
  nohome)
    runOnce /nonexistent/deeper INT "Starting Tessaryn"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    checkStdout
    grep -qxF "Failed to create folder for log files: /nonexistent/deeper/Tessaryn_Encoder.log" "$work/err" ||
      fail "folder message"
    grep -Eq '^Failed to open file /nonexistent/deeper/Tessaryn_Encoder\.log/tessaryn_[0-9_-]+\.log: 2 / No such file or directory$' \
      "$work/err" || fail "open message"
    ;;
  *)
    fail "unknown mode"
    ;;
esac
echo "ok ($mode)"
