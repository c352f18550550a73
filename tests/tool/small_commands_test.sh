#!/usr/bin/env bash
# The tool's fixed interface: outputs, exit codes and failure lines.
set -u
tool=$1
domain=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failures=0 passed=0

expect() {  # expect NAME EXIT STDOUT STDERR -- ARGS...
  local name=$1 code=$2 out=$3 err=$4
  shift 5
  local got_out got_err got_code
  got_out=$("$tool" "$@" --home "$home" 2>"$home/err")
  got_code=$?
  got_err=$(head -n 1 "$home/err")
  if [[ $got_code == "$code" && $got_out == "$out" && $got_err == "$err" ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s: exit %s, stdout [%s], stderr [%s]\n' "$name" "$got_code" "$got_out" "$got_err"
  fi
}

host="news.$domain"
expect change-url 0 "http://$host/poem/dat/123.dat" "" -- change-url "http://$host/test/read.cgi/poem/123/l50"
expect change-url-other 0 "http://x.example.net/test/read.cgi/a/1/" "" -- change-url "http://x.example.net/test/read.cgi/a/1/"
expect change-agent 0 "Monazilla/1.00 (Monazilla/1.00 (t))" "" -- change-agent u "http://$host/a/dat/1.dat" "Monazilla/1.00 (t)"
expect change-agent-empty 0 "" "" -- change-agent u "http://$host/a/dat/1.DAT" "Monazilla"
expect url-list-0 0 "http://*.$domain/*" "" -- url-list 0
expect url-list-10 0 "" "" -- url-list 10
expect url-list-minus 1 "" "tallowen: error 9: Subscript out of range" -- url-list -1
expect url-list-11 1 "" "tallowen: error 9: Subscript out of range" -- url-list 11
expect url-list-word 2 "" "tallowen url-list: INDEX must be a whole number, not 'x'" -- url-list x
expect version 0 "1.3.213" "" -- version
expect unknown-option 2 "" "tallowen version: unknown option '--nope'" -- version --nope
expect missing-arg 2 "" "tallowen change-url: missing URL" -- change-url

echo "$passed passed, $failures failed"
[[ $failures == 0 ]]
