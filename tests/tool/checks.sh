# shellcheck shell=bash
# The tally of the tool's test scripts, sourced by each: `check NAME STATUS
# [DETAIL]` counts a check, passed when STATUS is 0, otherwise printed as FAIL
# with its detail; `finish` prints the closing line and gives the status.
failures=0 passed=0

check() {  # check NAME STATUS [DETAIL]
  if [[ $2 == 0 ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s %s\n' "$1" "${3:-}"
  fi
}

finish() {
  echo "$passed passed, $failures failed"
  [[ $failures == 0 ]]
}
