#!/usr/bin/env bash
# Runs the post dialog test program under Wine with an X server of its own
# (Xvfb on a free display) and a Wine virtual desktop, so that the dialog gets
# its frame and title bar and the keyboard reaches it; then turns the
# screenshot the program saved (BMP) into a PNG.
#
#   run_dialog_test.sh [--loader L] --prefix WINEPREFIX --shot PATH-WITHOUT-EXTENSION
#                      program.exe [args...]
# The program saves its screenshot as PATH-WITHOUT-EXTENSION.bmp.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
runner="${repo_root}/scripts/wine-run.sh"
loader=/usr/lib/wine/wine64
prefix=""
shot=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --loader) loader="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --shot) shot="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [[ -z "${prefix}" || -z "${shot}" || $# -eq 0 ]]; then
  echo "usage: run_dialog_test.sh [--loader L] --prefix DIR --shot PATH program.exe [args...]" >&2
  exit 2
fi

xvfb_pid=""
cleanup() {
  "${runner}" --prefix "${prefix}" --stop || true
  if [[ -n "${xvfb_pid}" ]]; then
    kill "${xvfb_pid}" 2>/dev/null || true
    wait "${xvfb_pid}" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The first display that no X server holds; another one may take it between
# the look and the start, so a server that does not come up means the next.
for display in $(seq 90 189); do
  [[ -e "/tmp/.X${display}-lock" || -e "/tmp/.X11-unix/X${display}" ]] && continue
  Xvfb ":${display}" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -e "/tmp/.X11-unix/X${display}" ]] && break
    kill -0 "${xvfb_pid}" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -e "/tmp/.X11-unix/X${display}" ]] && kill -0 "${xvfb_pid}" 2>/dev/null; then
    break
  fi
  kill "${xvfb_pid}" 2>/dev/null || true
  wait "${xvfb_pid}" 2>/dev/null || true
  xvfb_pid=""
done
if [[ -z "${xvfb_pid}" ]]; then
  echo "run_dialog_test.sh: no X server could be started" >&2
  exit 1
fi
export DISPLAY=":${display}"

# Every program of this prefix runs on one virtual desktop of 900 x 650 pixels.
"${runner}" --prefix "${prefix}" --setup
"${runner}" --prefix "${prefix}" reg add 'HKCU\Software\Wine\Explorer\Desktops' \
  /v tallowen-dialog /d 900x650 /f >/dev/null
"${runner}" --prefix "${prefix}" reg add 'HKCU\Software\Wine\Explorer' \
  /v Desktop /d tallowen-dialog /f >/dev/null

# The dialog's fonts as a Japanese Windows has them, from the IPA fonts.
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
"${runner}" --prefix "${prefix}" reg add "${fonts}" /v 'ＭＳ ゴシック' /d 'IPAGothic' /f >/dev/null
"${runner}" --prefix "${prefix}" reg add "${fonts}" /v 'ＭＳ Ｐゴシック' /d 'IPAPGothic' /f >/dev/null

rm -f "${shot}.bmp" "${shot}.png"
status=0
"${runner}" --loader "${loader}" --prefix "${prefix}" "$@" || status=$?
if [[ -f "${shot}.bmp" ]]; then
  convert "${shot}.bmp" "${shot}.png"
  rm -f "${shot}.bmp"
  echo "screenshot: ${shot}.png"
fi
exit "${status}"
