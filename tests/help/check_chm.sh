#!/usr/bin/env bash
# The compiled help file holds every page of help/ and its table of contents,
# each extracting byte for byte as written (the contents in code page 932),
# every page is in the table of contents, and the file opens in Japanese on
# the Japanese first page.
#
#   check_chm.sh CHMLS HELP-SOURCE-FOLDER tallowen.chm WORK-FOLDER
set -euo pipefail
chmls=$1 source=$2 chm=$3 work=$4
status=0
fail() { echo "FAIL $*"; status=1; }

rm -rf "${work}"
mkdir -p "${work}"

pages=$(cd "${source}" && find . -name '*.html' -o -name '*.css' | sed 's|^\./|/|' | sort)
want=$(printf '%s\n/tallowen.hhc\n' "${pages}" | sort)
got=$("${chmls}" -p -n list "${chm}" 2>/dev/null | grep '^/' | grep -v '^/[#$_]' | grep -v '/$' | sort)
[[ ${got} == "${want}" ]] || fail "the help file lists
${got}
expected
${want}"

iconv -f UTF-8 -t CP932 "${source}/tallowen.hhc" >"${work}/tallowen.hhc.expected"
while read -r name; do
  [[ -n ${name} ]] || continue
  out="${work}/extracted${name}"
  mkdir -p "$(dirname "${out}")"
  "${chmls}" extract "${chm}" "${name}" "${out}" >/dev/null 2>&1 || true
  expected="${source}${name}"
  [[ ${name} == /tallowen.hhc ]] && expected="${work}/tallowen.hhc.expected"
  cmp -s "${out}" "${expected}" || fail "${name} does not extract as written"
done <<<"${want}"

toc=$(grep -o 'name="Local" value="[^"]*"' "${source}/tallowen.hhc" | sed 's/.*value="/\//; s/"$//' | sort)
[[ ${toc} == "$(grep '\.html$' <<<"${pages}")" ]] || fail "the table of contents lists
${toc}"

system=$("${chmls}" printsystem "${chm}" 2>/dev/null | tr -d '\0')
grep -q 'LCID from HHP file *: 1041$' <<<"${system}" || fail "the help file's language is not Japanese (1041)"
grep -q 'Default topic from \[options\] *:ja/index.html *$' <<<"${system}" ||
  fail "the first page is not ja/index.html"

[[ ${status} -eq 0 ]] && echo "help_chm: all checks passed"
exit "${status}"
