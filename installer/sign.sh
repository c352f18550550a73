#!/usr/bin/env bash
# Authenticode-signs a Windows program or DLL in place with osslsigncode, and
# verifies the signature it made.
#   sign.sh OSSLSIGNCODE CERT KEY FILE
# CERT: the certificate (PEM or DER, with its chain); KEY: its private key.
# From the environment (never the command line, where any user of the
# machine can read it in the process list):
#   TALLOWEN_SIGN_PASS_FILE  a file whose first line is the key's passphrase
#   TALLOWEN_SIGN_PASS       the passphrase itself (PASS_FILE wins)
#   TALLOWEN_SIGN_TIMESTAMP  an RFC 3161 time-stamp server's URL: the
#                            signature then stays valid after the certificate
#                            expires. Given and not answering, signing fails.
# Without a time stamp the signature is valid only while the certificate is.
# The file is replaced only by a signed copy whose signature verifies against
# CERT (and the system's certificate authorities); otherwise it stays as it
# was and the exit status is 1. Revocation lists are not fetched (the build
# may have no network).
set -euo pipefail
if [[ $# -ne 4 ]]; then
  echo "usage: sign.sh OSSLSIGNCODE CERT KEY FILE" >&2
  exit 2
fi
osslsigncode=$1 cert=$2 key=$3 file=$4

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
chmod 700 "${work}"

options=(-certs "${cert}" -key "${key}" -h sha256 -n tallowen)
if [[ -n ${TALLOWEN_SIGN_PASS_FILE:-} ]]; then
  if [[ ! -r ${TALLOWEN_SIGN_PASS_FILE} ]]; then
    echo "sign.sh: cannot read the passphrase file ${TALLOWEN_SIGN_PASS_FILE}" >&2
    exit 1
  fi
  options+=(-readpass "${TALLOWEN_SIGN_PASS_FILE}")
elif [[ -n ${TALLOWEN_SIGN_PASS:-} ]]; then
  (umask 077 && printf '%s\n' "${TALLOWEN_SIGN_PASS}" >"${work}/pass")
  options+=(-readpass "${work}/pass")
fi
if [[ -n ${TALLOWEN_SIGN_TIMESTAMP:-} ]]; then
  options+=(-ts "${TALLOWEN_SIGN_TIMESTAMP}")
fi

if ! "${osslsigncode}" sign "${options[@]}" -in "${file}" -out "${work}/signed" \
  >"${work}/log" 2>&1; then
  cat "${work}/log" >&2
  if [[ -n ${TALLOWEN_SIGN_TIMESTAMP:-} ]]; then
    echo "sign.sh: signing ${file} failed (time-stamp server ${TALLOWEN_SIGN_TIMESTAMP})" >&2
  else
    echo "sign.sh: signing ${file} failed" >&2
  fi
  exit 1
fi

# Trusted for the check: the system's authorities and the given chain (a
# self-signed certificate is its own root).
: >"${work}/trusted.pem"
if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
  cat /etc/ssl/certs/ca-certificates.crt >>"${work}/trusted.pem"
fi
if ! openssl x509 -in "${cert}" -inform DER -out "${work}/cert.pem" 2>/dev/null; then
  cp "${cert}" "${work}/cert.pem"
fi
cat "${work}/cert.pem" >>"${work}/trusted.pem"
verify=(-CAfile "${work}/trusted.pem" -ignore-crl)
if [[ -n ${TALLOWEN_SIGN_TIMESTAMP:-} ]]; then
  verify+=(-TSA-CAfile "${work}/trusted.pem")
fi
if ! "${osslsigncode}" verify "${verify[@]}" -in "${work}/signed" >"${work}/log" 2>&1 ||
  ! grep -q '^Signature verification: ok' "${work}/log"; then
  cat "${work}/log" >&2
  echo "sign.sh: the signature made on ${file} does not verify" >&2
  exit 1
fi
if [[ -n ${TALLOWEN_SIGN_TIMESTAMP:-} ]] &&
  ! grep -q '^Timestamp Server Signature verification: ok' "${work}/log"; then
  cat "${work}/log" >&2
  echo "sign.sh: the signature made on ${file} carries no time stamp that verifies" >&2
  exit 1
fi
mv -f "${work}/signed" "${file}"
