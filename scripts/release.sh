#!/usr/bin/env bash
# Makes a release from a clean checkout: both DLLs in Release and the setup
# program, stopping at the first part that cannot be built or checked.
#
#   scripts/release.sh [--allow-dirty]
#                      [--cert CERT --key KEY [--pass-file FILE] [--timestamp URL]]
#
# A checkout with uncommitted changes (or files git does not know) is refused
# unless --allow-dirty is given: a release is made from what is committed.
# Both shipped DLLs must import only Windows' own DLLs (check-dll-deps.sh).
# With a certificate and its private key, both DLLs, the uninstaller and the
# setup program are Authenticode-signed (osslsigncode, installer/sign.sh,
# which verifies each signature it makes), and the signatures of the DLLs and
# the setup program are verified again at the end. The key's passphrase: the
# first line of --pass-file, or the environment's TALLOWEN_SIGN_PASS (never
# the command line). --timestamp: an RFC 3161 time-stamp server; signing
# fails when it does not answer. The result:
# build/release-x86/installer/tallowen-setup-VERSION.exe. The DLLs it holds
# carry no symbol table; what was stripped is kept for reading crash reports
# in build/release-x86/installer/{x86,x64}/tallowen.dll.debug.
set -euo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo_root}"

usage() {
  echo "usage: scripts/release.sh [--allow-dirty]" \
    "[--cert CERT --key KEY [--pass-file FILE] [--timestamp URL]]" >&2
  exit 2
}

# Given empty unless asked for: the build folder's cache keeps them otherwise.
cert="" key="" allow_dirty=0
unset TALLOWEN_SIGN_PASS_FILE TALLOWEN_SIGN_TIMESTAMP
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cert) [[ $# -ge 2 ]] || usage; cert="$(realpath "$2")"; shift 2 ;;
    --key) [[ $# -ge 2 ]] || usage; key="$(realpath "$2")"; shift 2 ;;
    --pass-file) [[ $# -ge 2 ]] || usage
      export TALLOWEN_SIGN_PASS_FILE="$(realpath "$2")"; shift 2 ;;
    --timestamp) [[ $# -ge 2 ]] || usage; export TALLOWEN_SIGN_TIMESTAMP="$2"; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    *) usage ;;
  esac
done
if { [[ -z ${cert} ]] && [[ -n ${key} ]]; } || { [[ -n ${cert} ]] && [[ -z ${key} ]]; }; then
  echo "release.sh: signing needs both --cert and --key" >&2
  exit 2
fi
if [[ -z ${cert} ]] && [[ -n ${TALLOWEN_SIGN_PASS_FILE:-}${TALLOWEN_SIGN_TIMESTAMP:-} ]]; then
  echo "release.sh: --pass-file and --timestamp go with --cert and --key" >&2
  exit 2
fi

if [[ ${allow_dirty} -eq 0 ]]; then
  if ! changes="$(git status --porcelain 2>&1)"; then
    echo "release.sh: not a git checkout (${changes}); --allow-dirty to build anyway" >&2
    exit 2
  fi
  if [[ -n ${changes} ]]; then
    echo "release.sh: the checkout has uncommitted changes; commit them, or give" \
      "--allow-dirty:" >&2
    echo "${changes}" >&2
    exit 2
  fi
fi

cmake --preset release-x64
cmake --build --preset release-x64 --target tallowen_dll
# The 32-bit build's configuration fails when it cannot make the setup.
cmake --preset release-x86 "-DTALLOWEN_SIGN_CERT=${cert}" "-DTALLOWEN_SIGN_KEY=${key}"
cmake --build --preset release-x86 --target tallowen_setup
version="$(sed -n 's/^project(tallowen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
installer="build/release-x86/installer"
setup="${installer}/tallowen-setup-${version}.exe"
if [[ ! -f ${setup} ]]; then
  echo "release.sh: no setup program was made (${setup})" >&2
  exit 1
fi
# The DLLs the setup holds, as stripped: no symbol table, the debug files beside.
python3 tests/installer/check_stripped.py x86_64-w64-mingw32-objdump \
  "${installer}/x86/tallowen.dll" "${installer}/x64/tallowen.dll"

# The DLLs the setup program holds, as shipped.
if ! bash scripts/check-dll-deps.sh "${installer}/x86/tallowen.dll" "${installer}/x64/tallowen.dll"; then
  echo "release.sh: a shipped DLL needs a DLL that Windows does not have" >&2
  exit 1
fi

if [[ -n ${cert} ]]; then
  trusted="$(mktemp)"
  trap 'rm -f "${trusted}"' EXIT
  if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
    cat /etc/ssl/certs/ca-certificates.crt >"${trusted}"
  fi
  openssl x509 -in "${cert}" -inform DER 2>/dev/null >>"${trusted}" || cat "${cert}" >>"${trusted}"
  for file in "${installer}/x86/tallowen.dll" "${installer}/x64/tallowen.dll" "${setup}"; do
    if ! result="$(osslsigncode verify -CAfile "${trusted}" -TSA-CAfile "${trusted}" -ignore-crl \
      -in "${file}" 2>&1)" || ! grep -q '^Signature verification: ok' <<<"${result}"; then
      echo "${result}" >&2
      echo "release.sh: ${file} carries no signature that verifies" >&2
      exit 1
    fi
    echo "signature ok: ${file}"
  done
fi
echo "release.sh: ${setup}"
echo "release.sh: keep with it build/release-x86/installer/x86/tallowen.dll.debug and" \
  "build/release-x86/installer/x64/tallowen.dll.debug"
