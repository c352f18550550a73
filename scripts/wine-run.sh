#!/usr/bin/env bash
# Runs a Windows program under Wine the way the tests need it:
#  - in a Japanese locale, so that the ANSI code page (GetACP) is 932; the
#    locale is compiled into a private folder, the system's stays untouched;
#  - in the project's own Wine prefix, created on first use (quietly, without
#    the Mono and Gecko installers);
#  - against a persistent wineserver, so that each further process starts in
#    a fraction of a second instead of seconds.
# Safe when several processes start it at once (the setup runs under a lock).
#
#   wine-run.sh [--loader L] [--prefix DIR | --default-prefix DIR] [--] program.exe [arguments...]
#   wine-run.sh [--prefix DIR] --setup     prepare prefix, locale and server
#   wine-run.sh [--prefix DIR] --stop      stop the prefix's wineserver
#
# --loader: /usr/lib/wine/wine64 (default) or /usr/lib/wine/wine (32-bit).
# Prefix: --prefix if given, else $TALLOWEN_WINEPREFIX if set, else
# --default-prefix (the toolchain files give <build dir>/wineprefix), else
# build/wineprefix in the source tree. The locale lives beside it in
# <prefix>-locale.
# WINEDEBUG defaults to -all; other Wine variables pass through.
# TALLOWEN_WINE_LOCALE=C.UTF-8 runs the program in English instead (Wine's
# UI language and ANSI code page follow it); the prefix is made in Japanese.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
loader=/usr/lib/wine/wine64
prefix=""
default_prefix="${repo_root}/build/wineprefix"
action=run

while [[ $# -gt 0 ]]; do
  case "$1" in
    --loader) loader="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --default-prefix) default_prefix="$2"; shift 2 ;;
    --setup) action=setup; shift ;;
    --stop) action=stop; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [[ -z "${prefix}" ]]; then
  prefix="${TALLOWEN_WINEPREFIX:-${default_prefix}}"
fi
if [[ ${action} == run && $# -eq 0 ]]; then
  echo "usage: wine-run.sh [--loader L] [--prefix DIR | --default-prefix DIR] [--] program.exe [args...]" >&2
  exit 2
fi

# A 32-bit program where 32-bit programs cannot run would fail in Wine's own
# obscure words: say what to do instead.
if [[ ${action} == run && ${loader} == */wine && -z ${TALLOWEN_32BIT:-} ]] &&
  ! /lib/ld-linux.so.2 --help >/dev/null 2>&1; then
  echo "wine-run.sh: this machine does not run 32-bit programs as it is;" \
       "run the command through scripts/with-32bit.sh" >&2
  exit 1
fi

mkdir -p "$(dirname "${prefix}")"
prefix="$(cd "$(dirname "${prefix}")" && pwd)/$(basename "${prefix}")"
locale_dir="${prefix}-locale"
xvfb_file="${prefix}-xvfb"

if [[ -x /usr/lib/wine/wineserver64 ]]; then
  wineserver=/usr/lib/wine/wineserver64
else
  wineserver=/usr/lib/wine/wineserver32
fi

export WINEPREFIX="${prefix}"
export WINESERVER="${wineserver}"
export WINEDEBUG="${WINEDEBUG:--all}"
# An empty override disables the DLL: no offer to download Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;${WINEDLLOVERRIDES}}"
# Set for Wine only: this shell cannot load the private locale itself.
in_locale=(env -u LANGUAGE LOCPATH="${locale_dir}" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)

# True when the process is an Xvfb: a display kept by a run inside
# with-32bit.sh's namespaces has ended with them, and its number may since
# belong to another process.
is_xvfb() { [[ "$(cat "/proc/$1/comm" 2>/dev/null)" == Xvfb ]]; }

if [[ ${action} == stop ]]; then
  "${wineserver}" -k 2>/dev/null || true
  if [[ -r "${xvfb_file}" ]]; then
    read -r _ xvfb_pid <"${xvfb_file}" || true
    if is_xvfb "${xvfb_pid:-0}"; then
      kill "${xvfb_pid}" 2>/dev/null || true
    fi
    rm -f "${xvfb_file}"
  fi
  exit 0
fi

# Every process that starts here (the server, wineboot's services) would
# inherit the lock's descriptor and hold the lock for its whole life: close it
# for them, and give the server no terminal or pipe to keep open either.
exec 9>>"${prefix}.lock"
flock 9

if [[ ! -e "${locale_dir}/ja_JP.UTF-8/LC_CTYPE" ]]; then
  rm -rf "${locale_dir}.tmp"
  mkdir -p "${locale_dir}.tmp"
  # localedef warns about harmless details of the ja_JP source and exits 1.
  localedef -i ja_JP -f UTF-8 "${locale_dir}.tmp/ja_JP.UTF-8" >/dev/null 2>&1 || true
  if [[ ! -e "${locale_dir}.tmp/ja_JP.UTF-8/LC_CTYPE" ]]; then
    echo "wine-run.sh: localedef could not compile ja_JP.UTF-8 (is 'locales' installed?)" >&2
    exit 1
  fi
  rm -rf "${locale_dir}"
  mv "${locale_dir}.tmp" "${locale_dir}"
fi

if [[ ! -e "${prefix}/.tallowen-ready" ]]; then
  echo "wine-run.sh: creating Wine prefix ${prefix}" >&2
  "${wineserver}" -k 9>&- >/dev/null 2>&1 || true
  "${in_locale[@]}" WINEARCH=win64 "${loader%/*}/wine64" wineboot -i </dev/null >"${prefix}-wineboot.log" 2>&1 9>&- ||
    { echo "wine-run.sh: wineboot failed, see ${prefix}-wineboot.log" >&2; exit 1; }
  # Let the prefix's registry reach the disk before it is used.
  "${wineserver}" -w 9>&-
  touch "${prefix}/.tallowen-ready"
fi

# Windows need an X display: without one, use a private virtual display
# (Xvfb) kept for this prefix, the same for every run.
if [[ -z "${DISPLAY:-}" ]]; then
  display_number=""
  if [[ -r "${xvfb_file}" ]]; then
    read -r display_number xvfb_pid <"${xvfb_file}" || true
    if ! is_xvfb "${xvfb_pid:-0}" || [[ ! -S /tmp/.X11-unix/X${display_number} ]]; then
      display_number=""
    fi
  fi
  if [[ -z "${display_number}" ]]; then
    rm -f "${xvfb_file}.tmp"
    # -displayfd: Xvfb picks a free display and reports its number when ready.
    Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp 8>"${xvfb_file}.tmp" \
      </dev/null >/dev/null 2>&1 9>&- &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [[ -s "${xvfb_file}.tmp" ]] && break
      kill -0 "${xvfb_pid}" 2>/dev/null || break
      sleep 0.1
    done
    read -r display_number <"${xvfb_file}.tmp" || true
    rm -f "${xvfb_file}.tmp"
    if [[ -z "${display_number}" ]]; then
      echo "wine-run.sh: Xvfb did not start (is 'xvfb' installed?)" >&2
      exit 1
    fi
    echo "${display_number} ${xvfb_pid}" >"${xvfb_file}"
    disown "${xvfb_pid}" 2>/dev/null || true
  fi
  export DISPLAY=":${display_number}"
fi

# Starts the persistent server (status 0), or returns 2 at once when one
# already serves this prefix. A fresh server gets its services (services.exe,
# winedevice, rpcss, ...) started here with no output: started by the first
# test program instead, they would inherit its output pipe and keep CTest
# waiting for the pipe's end.
server_status=0
"${wineserver}" -p </dev/null >/dev/null 2>&1 9>&- || server_status=$?
if [[ ${server_status} -eq 0 ]]; then
  "${in_locale[@]}" "${loader%/*}/wine64" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
elif [[ ${server_status} -ne 2 ]]; then
  echo "wine-run.sh: wineserver -p failed (${server_status})" >&2
  exit 1
fi

exec 9>&-
[[ ${action} == setup ]] && exit 0
if [[ -n ${TALLOWEN_WINE_LOCALE:-} ]]; then
  in_locale=(env -u LANGUAGE LOCPATH="${locale_dir}" LANG="${TALLOWEN_WINE_LOCALE}"
    LC_ALL="${TALLOWEN_WINE_LOCALE}")
fi
exec "${in_locale[@]}" "${loader}" "$@"
