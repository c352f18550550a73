#!/usr/bin/env bash
# Authenticode-signs a Windows program or DLL in place with osslsigncode.
#   sign.sh OSSLSIGNCODE CERT KEY FILE
# CERT: the certificate (PEM or DER, with its chain); KEY: its private key.
# No time stamp: the build has no network; the signature stays valid while
# the certificate does.
set -euo pipefail
osslsigncode=$1 cert=$2 key=$3 file=$4
"${osslsigncode}" sign -certs "${cert}" -key "${key}" -h sha256 -n tallowen \
  -in "${file}" -out "${file}.signed" >/dev/null
mv -f "${file}.signed" "${file}"
