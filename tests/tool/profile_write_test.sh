#!/usr/bin/env bash
# The read point of `tallowen convert` as users meet it: another process
# holding the settings file's lock while running (waited for, with a line on a
# terminal) or stopped (given up: named on standard error, exit 1, in a single
# run and in an archive run's summary); homes named through a symbolic link
# and "..", and in bytes that are not UTF-8. Every run has a time limit.
set -u
tool=$1
demo=$2
work=$(mktemp -d)
holders=()
# Only the script itself cleans up: a background job that a signal ends
# before it has started the tool runs this trap too.
trap 'if [[ $BASHPID == "$$" ]]; then for h in "${holders[@]}"; do kill -CONT "$h" 2>/dev/null; kill "$h" 2>/dev/null; done; rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
host=pc11.board.example.jp
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/pages"

convert() {  # convert HOME KEY: converts a copy of the demo thread as thread KEY
  cp "$demo/1200000002.dat" "$work/pages/$2.dat"
  echo "$tool" convert --home "$1" --offline --url "http://$host/test/read.cgi/news/$2/" \
    --get-url "http://$host/news/dat/$2.dat" "$work/pages/$2.dat"
}
stored() { grep -q "/news/$2/=" "$1/tallowen.ini" 2>/dev/null; }

# hold LOCKFILE STATE: a process that takes the lock, then runs for 3 s and
# ends ("running") or stops itself ("stopped"); prints its number once it holds.
hold() {
  python3 - "$1" "$2" <<'PY' &
import fcntl, os, signal, sys, time
f = open(sys.argv[1], "a")
fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
if sys.argv[2] == "stopped":
    os.kill(os.getpid(), signal.SIGSTOP)
time.sleep(3)
PY
  holders+=($!)
  for _ in $(seq 1200); do [[ -e $1.held ]] && break; sleep 0.05; done
  rm -f "$1.held"
}

# A running holder is waited for, and on a terminal the wait is told.
home=$work/home1
mkdir -p "$home"
hold "$home/tallowen.ini.lock" running
started=$(date +%s)
timeout 600 script -qec "$(convert "$home" 1200000101)" /dev/null >"$work/terminal" 2>&1
code=$?
check running-holder-exit "$([[ $code == 0 ]]; echo $?)" "(exit $code)"
stored "$home" 1200000101
check running-holder-stored $?
grep -qE "tallowen: waiting for process [0-9]+ \(python3\), which holds the settings file's lock…" "$work/terminal"
check running-holder-told $? "($(cat "$work/terminal"))"
[[ $(($(date +%s) - started)) -ge 2 ]]
check running-holder-waited $?

# A stopped holder is given up after a while: exit 1 and the file named.
for run in single archive; do
  home=$work/home-$run
  mkdir -p "$home"
  hold "$home/tallowen.ini.lock" stopped
  if [[ $run == single ]]; then
    timeout 600 $(convert "$home" 1200000102) >"$work/out" 2>"$work/err"
    code=$?
    expected="tallowen: $home/tallowen.ini: could not be written; the read point or title it was to store is lost"
  else
    mkdir -p "$work/board" && cp "$demo/1200000002.dat" "$work/board/1200000102.dat"
    timeout 600 "$tool" convert --home "$home" --offline --board "http://$host/news/" \
      "$work/board" >"$work/out" 2>"$work/err"
    code=$?
    expected="tallowen: $home/tallowen.ini: the read points of 1 converted files could not be stored; the next run over these files gives them back"
    summary=$(sed -E 's/in [0-9.]+ s \([0-9]+ files\/s\)/in S/' "$work/out")
    [[ $summary == "tallowen: converted 1 of 1 files in S; 0 failed; 1 read points not stored" ]]
    check stopped-holder-$run-summary $? "($summary)"
  fi
  check stopped-holder-$run-exit "$([[ $code == 1 ]]; echo $?)" "(exit $code)"
  [[ $(cat "$work/err") == "$expected" ]]
  check stopped-holder-$run-named $? "($(cat "$work/err"))"
  ! stored "$home" 1200000102
  check stopped-holder-$run-not-stored $?
  kill -CONT "${holders[-1]}"
done

# Homes: through a symbolic link and "..", and named in bytes that are not UTF-8.
mkdir -p "$work/real/sub"
ln -s "$work/real/sub" "$work/link"
timeout 600 $(convert "$work/link/../h" 1200000103) >/dev/null 2>&1
check home-link-exit $?
stored "$work/real/h" 1200000103
check home-link-stored $?
home=$work/$'\xff\x83\x65'home
timeout 600 $(convert "$home" 1200000104) >/dev/null 2>&1
check home-bytes-exit $?
stored "$home" 1200000104
check home-bytes-stored $?

finish
