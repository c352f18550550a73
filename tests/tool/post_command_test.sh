#!/usr/bin/env bash
# "tallowen post": the five result lines, the saved dialog position and the
# failures, with the host stand-in's form encoding of code page 932 bytes.
set -u
tool=$1
domain=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failures=0 passed=0
export TZ=UTC

fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$*"
}

# expect NAME EXIT STDOUT STDERR -- ARGS...; the time field of the body is
# checked against the clock (UTC, shifted by 9 hours) and shown as T.
expect() {
  local name=$1 code=$2 out=$3 err=$4
  shift 5
  local before after got_out got_err got_code time
  before=$(date +%s)
  got_out=$("$tool" post --home "$home" --offline "$@" 2>"$home/err")
  got_code=$?
  after=$(date +%s)
  got_err=$(head -n 1 "$home/err")
  time=$(sed -n 's/^SendTextData=.*&time=\([-0-9]*\)&.*$/\1/p' <<<"$got_out")
  if [[ -n $time ]] && ((time < before - 32400 || time > after - 32400)); then
    fail "$name: time field $time outside $((before - 32400))..$((after - 32400))"
    return
  fi
  got_out=$(sed 's/&time=[-0-9]*&/\&time=T\&/' <<<"$got_out")
  if [[ $got_code == "$code" && $got_out == "$out" && $got_err == "$err" ]]; then
    passed=$((passed + 1))
  else
    fail "$name: exit $got_code, stdout [$got_out], stderr [$got_err]"
  fi
}

thread="http://news.$domain/test/read.cgi/poem/123/"
target="http://news.$domain/test/bbs.cgi"
submit='%8F%91%82%AB%8D%9E%82%DE'

expect submit 0 "result=true
IsShowForm=false
FormActionURL=$target
ReturnURL=$target
SendTextData=bbs=poem&key=123&time=T&submit=$submit&FROM=%96%BC%96%B3%82%B5&mail=sage&MESSAGE=a%26b%3Dc%2Bd%0D%0A%93%F1%8Ds%96%DA+%3F%3F" "" \
  -- --url "$thread" --name '名無し' --mail sage --message $'a&b=c+d\n二行目 😀'

expect empty-boxes 0 "result=true
IsShowForm=false
FormActionURL=$target
ReturnURL=$target
SendTextData=bbs=poem&key=123&time=T&submit=$submit&FROM=&mail=&MESSAGE=" "" \
  -- --url "$thread" --name '' --mail '' --message ''

expect cancel 0 "result=false
IsShowForm=false
FormActionURL=
ReturnURL=
SendTextData=" "" -- --url "$thread" --name a --mail b --message c --cancel

expect no-read-cgi 0 "result=false
IsShowForm=true
FormActionURL=
ReturnURL=
SendTextData=" "" -- --url "http://news.$domain/poem/" --name a --mail b --message c

expect not-parsed 0 "result=false
IsShowForm=false
FormActionURL=
ReturnURL=
SendTextData=" "" -- --url "http://news.$domain/test/read.cgi/" --name a --mail b --message c

# Every dialog shown saved its centred position on the stand-in's screen.
expected_ini=$'[WriteWin]\r\nLeft=4125\r\nTop=4222\r\n'
if [[ $(cat "$home/tallowen.ini"; echo x) == "${expected_ini}x" ]]; then
  passed=$((passed + 1))
else
  fail "saved position: [$(cat "$home/tallowen.ini")]"
fi

printf '[WriteWin]\r\nLeft=abc\r\n' >"$home/tallowen.ini"
expect left-not-a-number 1 "" "tallowen: error 13: Type mismatch" \
  -- --url "$thread" --name a --mail b --message c

# A position that cannot be saved (a folder where the settings file's lock
# goes) is said, and the run fails, though the dialog's answer stands.
rm -f "$home/tallowen.ini" "$home/tallowen.ini.lock" && mkdir "$home/tallowen.ini.lock"
expect position-not-saved 1 "result=true
IsShowForm=false
FormActionURL=$target
ReturnURL=$target
SendTextData=bbs=poem&key=123&time=T&submit=$submit&FROM=a&mail=b&MESSAGE=c" \
  "tallowen: $home/tallowen.ini: could not be written; the dialog's position or title it was to store is lost" \
  -- --url "$thread" --name a --mail b --message c
rmdir "$home/tallowen.ini.lock"

expect missing-message 2 "" "tallowen post: option '--message' is required" -- --url "$thread" --name a --mail b

echo "$passed passed, $failures failed"
[[ $failures == 0 ]]
