#!/usr/bin/env bash
# The tool's command-line interface, one row per case: the arguments, the
# stream that must carry the answer (the other one must stay empty), the exit
# code, and the answer's first line (or the whole answer, for one-line ones).
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
failures=0 passed=0

# row NAME EXIT STREAM FIRST-LINE [SECOND-LINE|-] -- ARGS...
row() {
  local name=$1 code=$2 stream=$3 first=$4 second=$5
  shift 6
  local got_code out err quiet answer
  "$tool" "$@" >"$work/out" 2>"$work/err"
  got_code=$?
  if [[ $stream == out ]]; then answer=$work/out quiet=$work/err; else answer=$work/err quiet=$work/out; fi
  local got_first got_second
  got_first=$(sed -n 1p "$answer")
  got_second=$(sed -n 2p "$answer")
  if [[ $got_code == "$code" && $got_first == "$first" && ! -s $quiet &&
        ($second == - || $got_second == "$second") ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s: exit %s, %s [%s|%s], other stream [%s]\n' "$name" "$got_code" "$stream" \
      "$got_first" "$got_second" "$(head -c 200 "$quiet")"
  fi
}

try_tool='Try '\''tallowen --help'\'' for more information.'
try_convert='Try '\''tallowen convert --help'\'' for more information.'
try_url_list='Try '\''tallowen url-list --help'\'' for more information.'
usage='Usage: tallowen [--home DIR] COMMAND [OPTIONS] [ARGUMENTS]'
convert_usage='Usage: tallowen convert [OPTIONS] --url URL --get-url URL FILE'
version='tallowen 1.3.0.213'
dat_url=http://news.board.example.jp/poem/dat/123.dat
thread=http://news.board.example.jp/test/read.cgi/poem/123/

row help-long            0 out "$usage" - -- --help
row help-short           0 out "$usage" - -- -h
row help-word            0 out "$usage" - -- help
row help-word-command    0 out "$convert_usage" - -- help convert
row help-word-unknown    2 err "tallowen: unknown command 'nope'" "$try_tool" -- help nope
row help-after-home      0 out "$usage" - -- --home "$home" --help
row help-command-after   0 out "$convert_usage" - -- convert --help
row help-command-before  0 out "$convert_usage" - -- --help convert
row help-command-short   0 out "$convert_usage" - -- convert -h --url x
row help-post            0 out 'Usage: tallowen post [OPTIONS] --url URL --name TEXT --mail TEXT --message TEXT' - -- post --help
row version-long         0 out "$version" 'Board domain: board.example.jp' -- --version
row version-short        0 out "$version" - -- -V
row version-after        0 out "$version" - -- convert -V
row help-and-version     0 out "$usage" - -- -hV
row home-before          0 out '1.3.213' - -- --home "$home" version
row home-after           0 out '1.3.213' - -- version --home "$home"
row home-equals          0 out '1.3.213' - -- version "--home=$home"
row dash-dash-operand    0 out 'http://x.example.net/-a' - -- --home "$home" change-url -- http://x.example.net/-a
row dash-dash-option     0 out '--help' - -- --home "$home" change-url -- --help
row negative-index       1 err 'tallowen: error 9: Subscript out of range' - -- --home "$home" url-list -1
row no-command           2 err 'tallowen: no command given' "$try_tool" --
row only-home            2 err 'tallowen: no command given' "$try_tool" -- --home "$home"
row unknown-command      2 err "tallowen: unknown command 'frobnicate'" "$try_tool" -- frobnicate
row unknown-option       2 err "tallowen convert: unknown option '--nope'" "$try_convert" -- convert --nope
row unknown-short        2 err "tallowen convert: unknown option '-z'" "$try_convert" -- convert -z
row unknown-global       2 err "tallowen: unknown option '--nope'" "$try_tool" -- --nope
row option-of-other      2 err "tallowen version: unknown option '--url'" - -- version --url x
row value-missing        2 err "tallowen convert: option '--url' needs a value (URL)" "$try_convert" -- convert --url
row short-value-missing  2 err "tallowen convert: option '-o' needs a value (FILE)" - -- convert -o
row flag-with-value      2 err "tallowen convert: option '--offline' takes no value" - -- convert --offline=yes
row url-twice            2 err "tallowen convert: option '--url' given more than once" - -- --home "$home" convert --url a --url b --get-url c f
row url-missing          2 err "tallowen convert: option '--url' is required" "$try_convert" -- --home "$home" convert --get-url "$dat_url" f
row get-url-missing      2 err "tallowen convert: option '--get-url' is required" - -- --home "$home" convert --url "$thread" f
row file-missing         2 err "tallowen convert: missing FILE" "$try_convert" -- --home "$home" convert --url "$thread" --get-url "$dat_url"
row file-extra           2 err "tallowen convert: unexpected argument 'g'" - -- --home "$home" convert --url "$thread" --get-url "$dat_url" f g
row board-and-url        2 err "tallowen convert: options '--board' and '--url' cannot be given together" - -- --home "$home" convert --board http://h/b/ --url x f
row jobs-alone           2 err "tallowen convert: option '--jobs' goes with '--board' only" - -- --home "$home" convert -j 2 --url x --get-url y f
row jobs-word            2 err "tallowen convert: option '--jobs' needs a number from 1 to 1024, not 'many'" - -- --home "$home" convert --board http://h.board.example.jp/b/ -j many f
row board-bad            2 err "tallowen convert: option '--board' takes a board's URL, http://HOST/BBS/ or http://HOST/BBS/subback.html (HOST a host name without user, password or port, BBS letters, digits, '_' or '-'), not 'nowhere'" - -- --home "$home" convert --board nowhere f
row board-nothing        2 err "tallowen convert: missing FILE or FOLDER" - -- --home "$home" convert --board http://h.board.example.jp/b/
row output-empty         2 err "tallowen convert: option '--output' needs a file name or '-'" - -- --home "$home" convert --url x --get-url y -o '' f
row change-url-missing   2 err "tallowen change-url: missing URL" - -- --home "$home" change-url
row change-agent-missing 2 err "tallowen change-agent: missing AGENT" - -- --home "$home" change-agent a b
row version-extra        2 err "tallowen version: unexpected argument 'x'" - -- --home "$home" version x
row index-word           2 err "tallowen url-list: INDEX must be a whole number, not 'x'" "$try_url_list" -- --home "$home" url-list x
row post-missing         2 err "tallowen post: option '--message' is required" - -- --home "$home" post --url "$thread" --name a --mail b
row home-empty           2 err "tallowen version: option '--home' needs a folder, not the empty text" - -- --home '' version

echo "$passed passed, $failures failed"
[[ $failures == 0 ]]
