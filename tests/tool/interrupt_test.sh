#!/usr/bin/env bash
# Interrupted runs of `tallowen convert`: SIGINT and SIGTERM at many points of a
# conversion remove the run's temporary files and folders and end the tool with
# 128 + the signal; archive runs stop on SIGHUP, SIGTERM and two SIGINTs with
# every read point of the pages converted stored; what SIGKILL leaves is
# removed by the next run, and nothing else is. Every run has a time limit.
set -u
# Job control: a non-interactive shell starts its background jobs with SIGINT
# ignored, and the tool keeps an ignored SIGINT ignored.
set -m
tool=$1
demo=$2
work=$(mktemp -d)
# Only the script itself cleans up: a background job that a signal ends
# before it has started the tool runs this trap too.
trap 'if [[ $BASHPID == "$$" ]]; then rm -rf "$work"; fi' EXIT
# shellcheck source=tests/tool/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

host=pc11.board.example.jp
home=$work/home pages=$work/pages
export TMPDIR=$work/tmp
mkdir -p "$home" "$pages" "$TMPDIR"

# A thread of 901 posts and a settings file with 20,000 read points, so that
# a run spends its time in every step: reading, converting, the read point.
{
  head -n 1 "$demo/1200000002.dat"
  for _ in $(seq 450); do tail -n +2 "$demo/1200000002.dat" | head -n 2; done
} >"$work/thread.dat"
python3 - "$home/tallowen.ini" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"[ReadPoint]\r\n")
    for i in range(20000):
        f.write(b"http://pc11.board.example.jp/test/read.cgi/news/%d/=%d\r\n" % (1100000000 + i, i % 1000))
EOF
read_points() { grep -c '^http' "$home/tallowen.ini"; }

# Files and folders that no run may leave: temporary files beside the page and
# in the home folder, and the runs' folders.
litter() {
  find "$home" "$pages" -name '*.tmp'
  find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'tallowen-*'
}

# stop PID SIGNAL: sends the signal and waits for the process to end; 5
# minutes without an end is a hang, not a slow machine.
stop() {
  kill -s "$2" "$1" 2>/dev/null
  for _ in $(seq 3000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -s KILL "$1"
  check "ends-after-signal-$2" 1 "(still running 5 minutes after it)"
}

convert() {  # convert N: the command line of run N
  echo "$tool" convert --home "$home" --offline \
    --url "http://$host/test/read.cgi/news/$((1200000000 + $1))/" \
    --get-url "http://$host/news/dat/$((1200000000 + $1)).dat" "$pages/$1.dat"
}

# How long a whole run takes here, in microseconds, so that the delays below
# are spread over it whatever the machine's speed.
cp "$work/thread.dat" "$pages/0.dat"
started=$(date +%s%N)
$(convert 0) >/dev/null 2>&1
run_us=$((($(date +%s%N) - started) / 1000))
echo "one run: ${run_us} us"
base=$(read_points)

# SIGINT, SIGTERM and SIGHUP, each after a delay spread over a run's whole length.
interrupted=0 finished=0 stored=0
declare -A cut=([1]=0 [2]=0 [15]=0)
for i in $(seq 60); do
  cp "$work/thread.dat" "$pages/$i.dat"
  $(convert "$i") >/dev/null 2>&1 &
  pid=$!
  signals=(2 15 1)
  signal=${signals[i % 3]}
  delay_us=$((run_us * ((i * 37) % 120) / 100))
  sleep "$((delay_us / 1000000)).$(printf '%06d' $((delay_us % 1000000)))"
  stop "$pid" "$signal"
  wait "$pid"
  code=$?
  if [[ $code == $((128 + signal)) ]]; then
    interrupted=$((interrupted + 1))
    cut[$signal]=$((cut[$signal] + 1))
  elif [[ $code == 0 ]]; then
    finished=$((finished + 1))
  fi
  [[ $code == 0 || $code == $((128 + signal)) ]]
  check "signal-$i-status" $? "(exit $code after signal $signal)"
  left=$(litter)
  [[ -z $left ]]
  check "signal-$i-litter" $? "($left)"
  # The page and the settings file are each old or new, never cut.
  start=$(head -c 6 "$pages/$i.dat")
  [[ $start == '<HTML>' || $start == "$(head -c 6 "$work/thread.dat")" ]]
  check "signal-$i-page-whole" $?
  now=$(read_points)
  [[ $now -ge $((base + stored)) && $now -le $((base + stored + 1)) && $(tail -c 2 "$home/tallowen.ini" | od -An -c | tr -d ' ') == '\r\n' ]]
  check "signal-$i-settings-whole" $? "($now read points, $base + $stored before)"
  stored=$((now - base))
done
echo "signals: $interrupted runs interrupted (${cut[2]} by SIGINT, ${cut[1]} by SIGHUP), $finished finished first"
# Delays start at nothing and reach past a whole run: some runs of each signal must be cut.
[[ ${cut[2]} -gt 0 && ${cut[15]} -gt 0 && ${cut[1]} -gt 0 ]]
check signals-interrupted-some $? "(SIGINT ${cut[2]}, SIGTERM ${cut[15]}, SIGHUP ${cut[1]})"

# Archive runs over many files: SIGHUP, SIGTERM, and two SIGINTs 50 ms apart,
# each after delays spread over a run. Every page converted keeps its read
# point (the run stores what it gathered, and by time as it goes), nothing
# temporary is left, and the summary tells the stop.
board_home=$work/board-home board_pages=$work/board-pages
mkdir -p "$board_home" "$board_pages"
archive_files() {
  rm -f "$board_pages"/*
  for k in $(seq 1000 1199); do cp "$work/thread.dat" "$board_pages/$k.dat"; done
}
archive() {
  echo "$tool" convert --home "$board_home" --offline --board "http://$host/news/" -j 4 \
    "$board_pages"
}
archive_files
started=$(date +%s%N)
$(archive) >/dev/null 2>&1
archive_us=$((($(date +%s%N) - started) / 1000))
echo "one archive run: ${archive_us} us"
# lost_read_points: the pages converted whose read point is not stored.
lost_read_points() {
  local lost=0 f key
  for f in "$board_pages"/*.dat; do
    [[ $(head -c 6 "$f") == '<HTML>' ]] || continue
    key=${f##*/} key=${key%.dat}
    grep -q "/news/$key/=" "$board_home/tallowen.ini" 2>/dev/null || lost=$((lost + 1))
  done
  echo "$lost"
}
for signals in HUP TERM INT,INT; do
  for percent in 10 40 70; do
    rm -f "$board_home/tallowen.ini"
    archive_files
    $(archive) >"$work/archive-out" 2>/dev/null &
    pid=$!
    delay_us=$((archive_us * percent / 100))
    sleep "$((delay_us / 1000000)).$(printf '%06d' $((delay_us % 1000000)))"
    first=${signals%%,*}
    kill -s "$first" "$pid" 2>/dev/null
    [[ $signals == *,* ]] && sleep 0.05
    stop "$pid" "${signals##*,}"
    wait "$pid"
    code=$?
    number=$(kill -l "$first")
    name="archive-$signals-$percent"
    [[ $code == $((128 + number)) || $code == 0 ]]
    check "$name-status" $? "(exit $code)"
    [[ $code == 0 ]] || grep -q "; stopped by " "$work/archive-out"
    check "$name-summary" $? "($(cat "$work/archive-out"))"
    if [[ $signals == *,* && $code != 0 ]]; then
      grep -q "dropped by a second signal\|not started" "$work/archive-out"
      check "$name-summary-second" $? "($(cat "$work/archive-out"))"
    fi
    lost=$(lost_read_points)
    [[ $lost == 0 ]]
    check "$name-read-points" $? "($lost converted pages without their read point)"
    left=$(find "$board_home" "$board_pages" -name '*.tmp'; find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'tallowen-*')
    [[ -z $left ]]
    check "$name-litter" $? "($left)"
  done
done

# SIGKILL of an archive run that has run for a while: the read points are
# written as they wait 2 s, so the pages converted before then keep theirs.
# The kill comes once the first of them are in the settings file, however
# long the run took to get there.
rm -f "$board_home/tallowen.ini" "$board_pages"/*
for k in $(seq 2000 2599); do cp "$work/thread.dat" "$board_pages/$k.dat"; done
"$tool" convert --home "$board_home" --offline --board "http://$host/news/" -j 1 \
  "$board_pages" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 6000); do
  grep -qs '/news/' "$board_home/tallowen.ini" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
stop "$pid" KILL
wait "$pid" 2>/dev/null
converted=$(grep -l '^<HTML>' "$board_pages"/*.dat 2>/dev/null | wc -l)
kept=$(grep -c '/news/' "$board_home/tallowen.ini" 2>/dev/null)
lost=$(lost_read_points)
# At most what the last 2 s (and the time to write them) converted is lost.
[[ $converted -gt 0 && ${kept:-0} -gt 0 && $lost -lt $converted ]]
check archive-kill-read-points $? "($converted converted, ${kept:-0} read points, $lost lost)"
rm -f "$board_pages"/*

# SIGKILL at many points leaves what it leaves: the next run removes it at
# once, as the locks prove it abandoned. Made-up leftovers of every kind are
# added, fresh and old, with files that only look alike, and one held.
for i in $(seq 101 130); do
  cp "$work/thread.dat" "$pages/$i.dat"
  $(convert "$i") >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $(((i * 53) % 900)))"
  stop "$pid" KILL
  wait "$pid" 2>/dev/null
done
# A process number that is gone, for leftovers whose writer was killed.
sh -c 'echo $$ >"$1"' sh "$work/dead"
dead=$(cat "$work/dead")
# The killed runs' own leftovers stay as fresh as they are.
old=("$pages/.5.dat.tallowen-$dead-0.tmp" "$pages/.6.dat.12345.3.tmp" "$pages/X.dat.2.tmp"
  "$home/.tallowen.ini.tallowen-$dead-7.tmp" "$home/tallowen.ini.1234567890.tmp"
  "$home/pc11.board.example.jp.dat.987.tmp" "$pages/.9.dat.tallowen-$dead-2.tmp")
touch "${old[@]}"
mkdir -p "$TMPDIR/tallowen-AbC123" && touch "$TMPDIR/tallowen-AbC123/bbslist.tmp"
touch -d '2 hours ago' "${old[@]}" "$TMPDIR/tallowen-AbC123/bbslist.tmp" "$TMPDIR/tallowen-AbC123"
# Fresh: a writer that was killed (removed at once), one of a process that
# runs and may be between making and locking its file (kept), and an earlier
# version's run folder (kept until old).
touch "$pages/.7.dat.tallowen-$dead-1.tmp" "$home/.tallowen.ini.tallowen-$dead-8.tmp" \
  "$pages/.8.dat.tallowen-$$-1.tmp"
mkdir -p "$TMPDIR/tallowen-fresh1" "$TMPDIR/tallowen-$dead-AbCdEf" "$TMPDIR/tallowen-$$-XyZ123"
for keep in "$pages/notes.tmp" "$pages/.draft.tmp" "$home/settings.txt.123.tmp" \
  "$TMPDIR/tallowen-toolong" "$TMPDIR/tallowen-AB"; do
  touch "$keep"
  touch -d '2 hours ago' "$keep"
done
# Held by a writer (a lock; on a network file system the writer may run on
# another machine, whatever its number says here): kept however old.
python3 - "$pages/.9.dat.tallowen-$dead-2.tmp" "$work/held" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_SH)
open(sys.argv[2], "w").close()
time.sleep(60)
PY
holder=$!
for _ in $(seq 1200); do [[ -e $work/held ]] && break; sleep 0.05; done
cp "$work/thread.dat" "$pages/999.dat"
timeout 600 $(convert 999) >/dev/null
check kill-later-run $?
kill "$holder" 2>/dev/null
left=$(litter | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$home/settings.txt.123.tmp" "$pages/.6.dat.12345.3.tmp" \
  "$pages/X.dat.2.tmp" "$pages/.8.dat.tallowen-$$-1.tmp" "$pages/.9.dat.tallowen-$dead-2.tmp" \
  "$pages/.draft.tmp" "$pages/notes.tmp" "$TMPDIR/tallowen-$$-XyZ123" \
  "$TMPDIR/tallowen-AB" "$TMPDIR/tallowen-fresh1" "$TMPDIR/tallowen-toolong" | sort | tr '\n' ' ')
[[ $left == "$expected" ]]
check kill-leftovers-removed $? "(left: $left)"

finish
