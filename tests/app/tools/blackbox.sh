#!/usr/bin/env bash
# Runs the encoder as an operator would and checks its output, its log file and
# its exit code. Usage: blackbox.sh <encoder> <pa-version-printer> <mode>
# mode: INT, TERM, HUP or QUIT (signal after start-up), early (signal right
# after the banner), startup (signals at several moments of the start-up),
# settings (a settings file is left alone), nulldevice (the default card is
# used), nohome (HOME names a folder that
# cannot be created), masks (every thread but the signal thread keeps the
# shutdown signals blocked, from start-up on).
set -u
encoder=$1
paVersion=$2
mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every case here asks for the orderly end. The program's overdue shutdown (8 s
# after the first signal by default) is its last resort against a library that
# never returns; on a machine slow enough, start-up plus the orderly end
# outlasts it, and the run would end by that limit instead of in order. So the
# program runs with a limit of minutes, far beyond any orderly end (the overdue
# exit has its own case in EntryRoutineTest), and every wait below is a hang
# guard a minute longer than that: a program that hangs is ended by its own
# limit first and fails with its "Shutdown overdue" line. Both are times the
# build's deadline scale (TESSARYN_DEADLINE_SCALE in the environment CTest gives
# the cases of sanitizer builds).
scale=${TESSARYN_DEADLINE_SCALE:-1}
export TESSARYN_SHUTDOWN_OVERDUE_SECONDS=$((300 * scale))
limit=$((TESSARYN_SHUTDOWN_OVERDUE_SECONDS + 60 * scale))
steps=$((20 * limit))  # of 0.05 s

fail() {
  echo "FAIL ($mode): $*"
  for f in out err; do [ -f "$work/$f" ] && { echo "--- std$f"; cat "$work/$f"; }; done
  exit 1
}

# Waits (at most $limit s) until file $1 holds text $2.
waitFor() {
  for _ in $(seq $steps); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# A run ended by the overdue limit did not end in order: it hung for minutes.
checkNotOverdue() {
  grep -qF 'Shutdown overdue' "$work/err" && fail "ended by the overdue limit ($TESSARYN_SHUTDOWN_OVERDUE_SECONDS s), not in order"
  return 0
}

# Starts the encoder with HOME=$1 in the background; sets pid. Its output files
# are emptied here first: the child empties them only when it gets to run, and
# a wait for a line must not find it in the previous run's output.
startEncoder() {
  : >"$work/out"
  : >"$work/err"
  HOME=$1 "$encoder" >"$work/out" 2>"$work/err" &
  pid=$!
}

# Runs the encoder with HOME=$1, sends SIG$2 once $3 is on stdout; sets rc.
runOnce() {
  startEncoder "$1"
  waitFor "$work/out" "$3" || { kill -KILL $pid; fail "never printed '$3'"; }
  kill -"$2" $pid
  for _ in $(seq $steps); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 $pid 2>/dev/null; then
    kill -KILL $pid
    fail "still running $limit s after SIG$2"
  fi
  wait $pid
  rc=$?
  checkNotOverdue
}

lineRegex='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (   debug|   trace|    info| warning|   error|critical): .*$'
fileRegex='^tessaryn_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.log$'

# Lines that every run stopped by a signal after start-up shows, in this order.
keyLines=(
  '    info: Starting Tessaryn 4.1.2 / build 0e66c97f'
  '   error: Cannot retrieve default soundcard'
  '    info: Received interrupt signal, shutting down'
  '    info: Tessaryn stopping.'
)

# Each key line exactly once in file $1, in order (other lines may stand between).
checkKeyLines() {
  local previous=0 line number
  for line in "${keyLines[@]}"; do
    [ "$(grep -c -- "^.\{23\} ${line//./\\.}\$" "$1")" -eq 1 ] || fail "'$line' not exactly once in $1"
    number=$(grep -n -- "^.\{23\} ${line//./\\.}\$" "$1" | cut -d: -f1)
    [ "$number" -gt "$previous" ] || fail "'$line' out of order in $1"
    previous=$number
  done
  grep -q $'\r' "$1" && fail "CR in $1"
  return 0
}

# Banner, then only log lines with the four key lines.
checkStdout() {
  [ "$(sed -n 1p "$work/out")" = "This is Tessaryn 4.1.2/build 0e66c97f." ] || fail "banner line"
  [ "$(sed -n 2p "$work/out")" = "$("$paVersion")" ] || fail "audio library version line"
  [ -z "$(sed -n 3p "$work/out")" ] || fail "line 3 not empty"
  sed -n '4,$p' "$work/out" | grep -Evq -- "$lineRegex" && fail "log line format"
  checkKeyLines "$work/out"
}

# No settings file of any kind in folder $1.
checkNoSettingsFile() {
  for f in Tessaryn_Encoder.ini Tessaryn_Encoder.ini.NEW Tessaryn_Encoder.ini.bak; do
    [ -e "$1/$f" ] && fail "$f was written"
  done
  return 0
}

case "$mode" in
  INT | TERM | HUP | QUIT)
    home="$work/home"
    mkdir "$home"
    runOnce "$home" "$mode" "Cannot retrieve default soundcard"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    checkStdout
    logs="$home/Tessaryn_Encoder.log"
    [ "$(ls "$logs" | wc -l)" -eq 1 ] || fail "expected one log file"
    name=$(ls "$logs")
    echo "$name" | grep -Eq -- "$fileRegex" || fail "log file name $name"
    checkKeyLines "$logs/$name"
    checkNoSettingsFile "$home"
    if [ "$mode" = TERM ]; then
      sleep 1.1
      runOnce "$home" TERM "Cannot retrieve default soundcard"
      [ "$rc" -eq 0 ] || fail "second run exit code $rc"
      [ "$(ls "$logs" | wc -l)" -eq 2 ] || fail "second run did not add a log file"
    fi
    ;;
  early)
    mkdir "$work/home"
    runOnce "$work/home" TERM "This is Tessaryn"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    ;;
  startup)
    # SIGTERM at several moments of the start-up, three rounds: every run ends
    # in order, with its last line, its log file and no settings file.
    for round in 1 2 3; do
      for delay in 0 0.02 0.1 0.3; do
        home="$work/home-$round-$delay"
        mkdir "$home"
        startEncoder "$home"
        waitFor "$work/out" "This is Tessaryn" || { kill -KILL $pid; fail "no banner"; }
        sleep "$delay"
        kill -TERM $pid
        for _ in $(seq $steps); do
          kill -0 $pid 2>/dev/null || break
          sleep 0.05
        done
        kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "hangs after SIGTERM at $delay s"; }
        wait $pid
        rc=$?
        checkNotOverdue
        [ "$rc" -eq 0 ] || fail "exit code $rc at $delay s"
        grep -q '    info: Tessaryn stopping\.$' "$work/out" || fail "no stopping line at $delay s"
        ls "$home/Tessaryn_Encoder.log"/tessaryn_*.log >/dev/null 2>&1 || fail "no log file at $delay s"
        checkNoSettingsFile "$home"
      done
    done
    ;;
  settings)
    # A settings file placed before the run is left exactly as it was.
    home="$work/home"
    mkdir "$home"
    printf '[Web interface]\r\nPort=8090\r\n' >"$home/Tessaryn_Encoder.ini"
    cp -p "$home/Tessaryn_Encoder.ini" "$work/before.ini"
    before=$(stat -c %y "$home/Tessaryn_Encoder.ini")
    runOnce "$home" INT "Cannot retrieve default soundcard"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    cmp -s "$home/Tessaryn_Encoder.ini" "$work/before.ini" || fail "settings file changed"
    [ "$(stat -c %y "$home/Tessaryn_Encoder.ini")" = "$before" ] || fail "settings file touched"
    [ -e "$home/Tessaryn_Encoder.ini.NEW" ] && fail ".NEW written"
    [ -e "$home/Tessaryn_Encoder.ini.bak" ] && fail ".bak written"
    ;;
  nulldevice)
    # ALSA's null device is the one input: the default card is opened when no
    # settings file names a card, and a named missing card is kept.
    for case in nofile empty nocards missing; do
      home="$work/home-$case"
      mkdir "$home"
      echo 'pcm.!default { type null }' >"$home/.asoundrc"
      case $case in
        empty) printf '[Input sound card]\r\nDevice ID=\r\n' >"$home/Tessaryn_Encoder.ini" ;;
        nocards) printf '[Input sound card]\r\nDevice ID=No sound cards found\r\n' >"$home/Tessaryn_Encoder.ini" ;;
        missing) printf '[Input sound card]\r\nDevice ID=Missing card (ALSA)\r\n' >"$home/Tessaryn_Encoder.ini" ;;
      esac
      if [ "$case" = missing ]; then
        runOnce "$home" INT 'Sound card "Missing card (ALSA)" not found - waiting for it'
        grep -qF 'Opening input device' "$work/out" && fail "$case: a card was opened"
      else
        runOnce "$home" INT 'Opening input device #0 ("default" @ ALSA)'
        grep -qF 'Cannot retrieve default soundcard' "$work/out" && fail "$case: no default card"
        grep -qF 'not found - waiting for it' "$work/out" && fail "$case: card reported missing"
      fi
      [ "$rc" -eq 0 ] || fail "$case: exit code $rc"
      # The unpaced null device floods the log with overflow lines, and the log
      # queue drops what does not fit, so the stopping line is not looked for.
    done
    ;;
  nohome)
    # Below a regular file nothing can be created, not even by root (the audio
    # libraries create folders in HOME).
    touch "$work/plain"
    nohome="$work/plain/home"
    runOnce "$nohome" INT "Cannot retrieve default soundcard"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    checkStdout
    grep -qxF "Failed to create folder for log files: $nohome/Tessaryn_Encoder.log" "$work/err" ||
      fail "folder message"
    grep -Eq "^Failed to open file $nohome/Tessaryn_Encoder\.log/tessaryn_[0-9_-]+\.log: 20 / Not a directory\$" \
      "$work/err" || fail "open message"
    ;;
  masks)
    # Every thread's blocked set, sampled through start-up and while running:
    # SIGHUP, SIGINT, SIGQUIT and SIGTERM (mask 0x4007) are blocked in all but
    # the signal thread, which unblocks them only inside its wait.
    home="$work/home"
    mkdir "$home"
    startEncoder "$home"
    # Before its first code runs, the process has only the blocked set it was
    # started with: sampled from the banner on, which main prints.
    waitFor "$work/out" "This is Tessaryn" || { kill -KILL $pid; fail "no banner"; }
    samples=0
    for _ in $(seq 100); do
      for task in /proc/$pid/task/*; do
        name='' threads='' blocked=''
        {
          while IFS=$'\t' read -r key value; do
            case $key in
              Name:) name=$value ;;
              Threads:) threads=$value ;;
              SigBlk:) blocked=$value ;;
            esac
          done <"$task/status"
        } 2>/dev/null  # a thread may end between the listing and the read
        [ -n "$blocked" ] || continue
        # A thread that ended while its status was being written has no
        # signal state left: the kernel then shows "Threads: 0" and an empty
        # blocked set. A live thread always counts at least itself.
        [ "$threads" != 0 ] || continue
        samples=$((samples + 1))
        [ "$name" = signals ] && continue
        if [ $((0x$blocked & 0x4007)) -ne $((0x4007)) ]; then
          kill -KILL $pid
          fail "thread '$name' has the shutdown signals unblocked (SigBlk $blocked)"
        fi
      done
      sleep 0.02
    done
    kill -TERM $pid
    wait $pid
    rc=$?
    checkNotOverdue
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    [ "$samples" -gt 100 ] || fail "only $samples thread samples"
    ;;
  *)
    fail "unknown mode"
    ;;
esac
echo "ok ($mode)"
