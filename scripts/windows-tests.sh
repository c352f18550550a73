#!/usr/bin/env bash
# Runs the tests of a Windows preset as scripts/test.sh does (which starts it
# inside scripts/with-32bit.sh where 32-bit programs are wanted), writing
# CTest's output to LOG:
#  - every test but the walks below in the sandbox of test-sandbox.sh (small
#    disks, file permissions that hold), against a wineserver started there
#    and stopped at the end; a wineserver started outside would not see the sandbox's disks,
#    so it is stopped first;
#  - the walks through the interactive setup's windows outside it, as root,
#    at the same time: they wait on their display more than they compute,
#    and have a prefix, display and fixture of their own. They were moved out
#    when the folder page twice never settled in the sandbox; the cause
#    proved to be the page's free-space figure, which moves as other
#    programs write (it failed outside too), and the test now allows for it.
#    Nothing started here may touch the sandbox's shared prefix: a
#    wineserver started or stopped for it out here would be another server
#    of the same prefix, or stop the sandbox's.
#
# CTest options given after LOG choose tests in both places; a -R or -E of
# theirs is combined with the split between the two, as CTest keeps only the
# last of each.
#
#   windows-tests.sh PRESET LOG [CTEST-OPTIONS...]    exit status: CTest's
set -uo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}" || exit
preset=$1
log=$2
shift 2
# The walks, and the fixture of their prefix, which CTest adds to them.
walks='installer_(screenshot|dialogs)'
outside="^(${walks}|installer_desktop_(setup|stop))$"

options=()
include=''
exclude=''
while [[ $# -gt 0 ]]; do
  case $1 in
    -R | --tests-regex) include=$2; shift 2 ;;
    -E | --exclude-regex) exclude=$2; shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
chosen=("${options[@]}")
[[ -n ${include} ]] && chosen+=(--tests-regex "${include}")
[[ -n ${exclude} ]] && chosen+=(--exclude-regex "${exclude}")

# The second place only when the options chose a test there (the x64 preset
# has none): it starts a wineserver of its own. Then the first may have none.
sandbox_options=()
# Those of them that the options chose, by name.
listed=$(ctest --preset "${preset}" -N "${chosen[@]}")
chosen_outside=$(sed -nE "s/^ *Test +#[0-9]+: (${walks})\$/\\1/p" <<<"${listed}" |
  paste -sd '|')
if [[ -n ${chosen_outside} ]]; then
  wanted_outside=1
  sandbox_options=(--no-tests=ignore)
else
  wanted_outside=0
fi

bash scripts/wine-run.sh --stop || true
# Their output goes to the log after the sandbox's, whole. They are run from
# their own folder of the build, so that each CTest keeps its own
# Testing/Temporary/LastTest.log (scripts/failed-output.py reads both).
outside_dir="build/${preset}/tests/installer"
outside_log="${log}.outside"
rm -rf "${outside_log}" "${outside_dir}/Testing"
if [[ ${wanted_outside} -eq 1 ]]; then
  ctest --test-dir "${outside_dir}" --output-on-failure "${options[@]}" \
    ${exclude:+--exclude-regex "${exclude}"} --tests-regex "^(${chosen_outside})$" \
    >"${outside_log}" 2>&1 &
  outside_pid=$!
fi
status=0
bash scripts/test-sandbox.sh "build/${preset}/small-disks" bash -c '
  status=0
  bash scripts/wine-run.sh --setup &&
    ctest --preset "$1" "${@:4}" --exclude-regex "$3" >"$2" 2>&1 || status=$?
  bash scripts/wine-run.sh --stop || true
  exit "${status}"' _ "${preset}" "${log}" "${exclude:+(${exclude})|}${outside}" \
  "${options[@]}" ${include:+--tests-regex "${include}"} "${sandbox_options[@]}" || status=$?
if [[ ${wanted_outside} -eq 1 ]]; then
  outside_status=0
  wait "${outside_pid}" || outside_status=$?
  cat "${outside_log}" >>"${log}"
  rm -f "${outside_log}"
  [[ ${status} -ne 0 ]] || status=${outside_status}
fi
exit "${status}"
