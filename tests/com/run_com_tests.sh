#!/usr/bin/env bash
# Drives the integration tests of tallowen.dll under Wine: a fresh prefix with
# the component and the stand-in host registered, then real clients.
#
#   run_com_tests.sh ACTION ARCH WORK SOURCE DLL HOST_DLL DOMAIN [CLIENT [SCENARIO]]
#
# ACTION: setup | vbscript | jscript | convert | client | registration | stop
#         | ui | ui_neighbours (the windows, with another plug-in's run-time loaded)
#         | exports (the DLL's exports and imports, OBJDUMP in the environment)
#         | lifetime (one scenario of the lifetime client, in a process of its own)
# ARCH:   x64 (64-bit cscript and regsvr32) or x86 (the syswow64 ones)
# WORK:   the test's own folder (prefix, registered copies, work files)
set -euo pipefail

action=$1 arch=$2 work=$3 source=$4 dll=$5 host_dll=$6 domain=$7 client=${8:-} scenario=${9:-}
here="${source}/tests/com"
# The thread list: the page the loopback server serves, also converted as a file.
list_page="${here}/fixtures/server/news/subback.html"

if [[ ${arch} == x64 ]]; then
  loader=/usr/lib/wine/wine64
  system='C:\windows\system32'
else
  loader=/usr/lib/wine/wine
  system='C:\windows\syswow64'
fi
unset TALLOWEN_WINEPREFIX
# A crashing client must fail its test, not wait in the debugger.
export WINEDLLOVERRIDES="winedbg.exe=d"

# Commands run when the script ends, in order.
on_exit=()
run_on_exit() {
  local command
  for command in "${on_exit[@]}"; do eval "${command}" || true; done
}
trap run_on_exit EXIT

# Serves the fixtures' server folder on a free loopback port; sets port.
start_server() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "${port}" --bind 127.0.0.1 --directory "${here}/fixtures/server" \
    >"$1" 2>&1 &
  server=$!
  on_exit+=("kill ${server} 2>/dev/null")
  python3 - "${port}" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        break
    except OSError:
        time.sleep(0.1)
PY
}

# Windows need an X server: one of the test's own, and a wineserver started
# afresh so that every Wine process of the run uses it; sets display.
start_xvfb() {
  "${source}/scripts/wine-run.sh" --prefix "${work}/prefix" --stop
  xvfb=""
  for display in $(seq 120 219); do
    [[ -e "/tmp/.X${display}-lock" || -e "/tmp/.X11-unix/X${display}" ]] && continue
    Xvfb ":${display}" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      [[ -e "/tmp/.X11-unix/X${display}" ]] && break
      kill -0 "${xvfb}" 2>/dev/null || break
      sleep 0.1
    done
    [[ -e "/tmp/.X11-unix/X${display}" ]] && kill -0 "${xvfb}" 2>/dev/null && break
    kill "${xvfb}" 2>/dev/null || true
    xvfb=""
  done
  [[ -n ${xvfb} ]] || { echo "FAIL no X server could be started"; exit 1; }
  on_exit+=("\"${source}/scripts/wine-run.sh\" --prefix \"${work}/prefix\" --stop" "kill ${xvfb} 2>/dev/null")
}

# Another plug-in's run-time: the shared libraries of the same toolchain,
# copied into folder $1, for the client to load before tallowen.dll
# (TALLOWEN_TEST_NEIGHBOURS, in loading order).
export_neighbours() {
  local triple unwinder name found list=""
  if [[ ${arch} == x64 ]]; then triple=x86_64-w64-mingw32 unwinder=libgcc_s_seh-1.dll
  else triple=i686-w64-mingw32 unwinder=libgcc_s_dw2-1.dll; fi
  mkdir -p "$1"
  for name in libwinpthread-1.dll "${unwinder}" libstdc++-6.dll; do
    found=$("${triple}-g++-posix" -print-file-name="${name}")
    [[ -f ${found} ]] || found="/usr/${triple}/lib/${name}"
    [[ -f ${found} ]] || { echo "FAIL ${name} of ${triple} not found"; exit 1; }
    cp "${found}" "$1/"
    list+="$(windows_path "$1/${name}");"
  done
  export TALLOWEN_TEST_NEIGHBOURS="${list}"
}

windows_path() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

wine_run() {
  timeout 600 "${source}/scripts/wine-run.sh" --loader "${loader}" --prefix "${work}/prefix" -- "$@"
}

component="$(windows_path "${work}/bin/tallowen.dll")"
standin="$(windows_path "${work}/bin/corbelix_standin.dll")"

regsvr32() { wine_run "${system}\\regsvr32.exe" /s "$@"; }
cscript() { wine_run "${system}\\cscript.exe" //nologo "$@"; }

case ${action} in
  exports)
    for module in "${dll}" "${host_dll}"; do
      dump=$("${OBJDUMP}" -p "${module}")
      exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"${dump}" | awk '/\[/ {print $NF}' | sed 1d | sort | tr '\n' ' ')
      imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"${dump}" | sort | tr '\n' ' ')
      echo "$(basename "${module}"): exports ${exports}; imports ${imports}"
      for name in $imports; do
        case ${name} in
          ADVAPI32.DLL | GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | OLE32.DLL | OLEAUT32.DLL | \
            USER32.DLL | VERSION.DLL | WININET.DLL | SHLWAPI.DLL | COMCTL32.DLL | COMDLG32.DLL) ;;
          *) echo "FAIL $(basename "${module}") needs ${name}"; exit 1 ;;
        esac
      done
    done
    want="DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer "
    got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$("${OBJDUMP}" -p "${dll}")" | awk '/\[/ {print $NF}' | sed 1d | sort | tr '\n' ' ')
    [[ ${got} == "${want}" ]] || { echo "FAIL tallowen.dll exports ${got}"; exit 1; }
    # The loader functions the DLL imports: the module's own handle (its path,
    # the pin) and what mingw-w64's rand_s uses, which only std::random_device
    # reaches. The toolchain's crtbegin.o, which loaded and freed another
    # plug-in's libgcc under the loader lock, would bring LoadLibraryA,
    # GetModuleHandleA and FreeLibrary.
    loader=$("${OBJDUMP}" -p "${dll}" | awk '$NF ~ /^(LoadLibrary|FreeLibrary|GetModuleHandle|LoadPackagedLibrary|LdrLoadDll)/ {print $NF}' | sort | tr '\n' ' ')
    echo "tallowen.dll: loader imports ${loader}"
    [[ ${loader} == "GetModuleHandleExW GetModuleHandleW LoadLibraryW " ]] ||
      { echo "FAIL tallowen.dll imports the loader functions ${loader}"; exit 1; }
    ;;
  setup)
    "${source}/scripts/wine-run.sh" --prefix "${work}/prefix" --stop
    rm -rf "${work}"
    mkdir -p "${work}/bin"
    cp "${dll}" "${host_dll}" "${work}/bin/"
    "${source}/scripts/wine-run.sh" --prefix "${work}/prefix" --setup
    regsvr32 "${component}" || { echo "FAIL regsvr32 tallowen.dll: $?"; exit 1; }
    regsvr32 "${standin}" || { echo "FAIL regsvr32 corbelix_standin.dll: $?"; exit 1; }
    echo "registered ${component} and ${standin}"
    ;;
  vbscript)
    cscript "$(windows_path "${here}/members.vbs")" "${domain}" \
      "$(windows_path "${work}/bin")\\tallowen.chm"
    ;;
  jscript)
    cscript "$(windows_path "${here}/members.js")" "${domain}"
    ;;
  convert)
    run="${work}/convert"
    rm -rf "${run}" "${work}/bin/tallowen.ini" "${work}/bin/news.${domain}.dat"
    mkdir -p "${run}/temp"
    cp "${here}/fixtures/thread.dat" "${run}/thread.dat"
    cp "${here}/fixtures/thread.dat" "${run}/thread2.dat"
    cp "${here}/fixtures/thread_page.html" "${list_page}" "${run}/"
    printf 'not converted\n' >"${run}/other.txt"
    : >"${run}/empty.dat"
    start_server "${run}/http.log"
    started=$(date +%s)
    TALLOWEN_TEST_BASE_URL="http://127.0.0.1:${port}" \
      TALLOWEN_TEST_TEMP="$(windows_path "${run}/temp")" \
      TALLOWEN_TEST_HOST_LOG="$(windows_path "${run}/host.log")" \
      cscript "$(windows_path "${here}/convert.vbs")" "$(windows_path "${run}")" "${domain}"
    ended=$(date +%s)
    python3 "${here}/check_convert.py" "${run}" "${here}/expected" "${domain}" "${started}" \
      "${ended}" "$(windows_path "${run}/temp")"
    echo "convert: all checks passed"
    ;;
  client)
    rm -rf "${work}/client"
    mkdir -p "${work}/client"
    cp "${list_page}" "${work}/client/"
    TALLOWEN_COM_WORK="$(windows_path "${work}/client")" \
      TALLOWEN_COM_DLL="${component}" TALLOWEN_BOARD_DOMAIN="${domain}" \
      wine_run "$(windows_path "${client}")"
    ;;
  lifetime)
    run="${work}/lifetime/${scenario}"
    rm -rf "${run}" "${work}/bin/tallowen.ini" "${work}/bin/news.${domain}.dat"
    on_exit+=("rm -f \"${work}/bin/tallowen.ini\" \"${work}/bin/news.${domain}.dat\"")
    mkdir -p "${run}/temp"
    cp "${here}/fixtures/thread.dat" "${run}/"
    case ${scenario} in
      worker_first_no_host)
        on_exit+=("regsvr32 \"${standin}\"")
        regsvr32 /u "${standin}" || { echo "FAIL regsvr32 /u corbelix_standin.dll"; exit 1; }
        ;;
      neighbours) export_neighbours "${run}/neighbours" ;;
      proxies | reentrant_release)
        # Without a threading model the host's objects live in the main apartment.
        on_exit+=("regsvr32 \"${standin}\"")
        for clsid in '{7D46945B-0FDD-4605-A563-94E5A5196FAD}' '{34D6AD50-3407-4148-B9C3-FB844634E6F1}'; do
          wine_run "${system}\\reg.exe" delete "HKLM\\Software\\Classes\\CLSID\\${clsid}\\InprocServer32" \
            /v ThreadingModel /f >/dev/null || { echo "FAIL reg delete ThreadingModel"; exit 1; }
        done
        ;;
    esac
    start_server "${run}/http.log"
    limit=400
    status=0
    TALLOWEN_TEST_BASE_URL="http://127.0.0.1:${port}" TALLOWEN_TEST_TEMP="$(windows_path "${run}/temp")" \
      timeout "${limit}" "${source}/scripts/wine-run.sh" --loader "${loader}" --prefix "${work}/prefix" -- \
      "$(windows_path "${client}")" "${scenario}" "$(windows_path "${run}")" "${component}" "${domain}" ||
      status=$?
    if [[ ${status} == 124 ]]; then
      echo "FAIL ${scenario}: the client process did not end within ${limit} s (a thread's end or the process exit hung)"
      "${source}/scripts/wine-run.sh" --prefix "${work}/prefix" --stop
    elif [[ ${status} != 0 ]]; then
      echo "FAIL ${scenario}: the client process exited with ${status}"
    fi
    exit "${status}"
    ;;
  soak)
    run="${work}/soak"
    rm -rf "${run}"
    mkdir -p "${run}/temp"
    python3 "${here}/make_soak_dat.py" 1000 >"${run}/thread.dat"
    cp "${here}/fixtures/thread_page.html" "${list_page}" "${run}/"
    start_server "${run}/http.log"
    start_xvfb
    DISPLAY=":${display}" TALLOWEN_TEST_BASE_URL="http://127.0.0.1:${port}" \
      TALLOWEN_TEST_TEMP="$(windows_path "${run}/temp")" \
      wine_run "$(windows_path "${client}")" "$(windows_path "${run}/thread.dat")" \
      "$(windows_path "${run}")" "${domain}"
    ;;
  ui | ui_neighbours)
    [[ ${action} == ui ]] || export_neighbours "${work}/ui-neighbours"
    start_xvfb
    DISPLAY=":${display}" TALLOWEN_BOARD_DOMAIN="${domain}" wine_run "$(windows_path "${client}")"
    ;;
  registration)
    python3 "${here}/check_registration.py" "${arch}" "${work}" "${source}" "${component}" \
      "${standin}" "${system}"
    ;;
  stop)
    "${source}/scripts/wine-run.sh" --prefix "${work}/prefix" --stop
    ;;
esac
