#!/usr/bin/env bash
# Compiles the help file: the pages are copied as they are, the project and
# its table of contents are turned into code page 932 (the help viewer reads
# them in the project's language, Japanese), then chmcmd compiles.
#
#   build_chm.sh CHMCMD SOURCE-FOLDER STAGE-FOLDER OUTPUT.chm
set -euo pipefail
chmcmd=$1 source=$2 stage=$3 output=$4

rm -rf "${stage}"
mkdir -p "${stage}"
cp -R "${source}/ja" "${source}/en" "${source}/help.css" "${stage}/"
for file in tallowen.hhp tallowen.hhc; do
  iconv -f UTF-8 -t CP932 "${source}/${file}" >"${stage}/${file}"
done
(cd "${stage}" && "${chmcmd}" --no-html-scan tallowen.hhp >chmcmd.log 2>&1) ||
  { cat "${stage}/chmcmd.log" >&2; exit 1; }
cp "${stage}/tallowen.chm" "${output}"
