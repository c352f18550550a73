#!/usr/bin/env bash
# Runs a test command as an ordinary user's tests would run, on a machine that
# runs everything as root:
#  - in a private mount namespace holding four small disks, 256 KiB tmpfs
#    mounts named DISKS/0 to DISKS/3, for the tests of a full disk (Wine can
#    mount nothing itself); TALLOWEN_SMALL_DISKS names DISKS, and a test takes
#    a disk by holding DISKS/N.lock;
#  - as root without a single capability: file permissions then hold as they
#    do for any user, so that a read-only file or folder is read-only to the
#    tests and to Wine (root would write through it).
# Everything the command starts stays inside: a wineserver started there sees
# the small disks, one started outside would not (stop it first).
#
#   test-sandbox.sh DISKS COMMAND [ARGS...]     exit status: the command's
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
  disks=$2
  shift 2
  for n in 0 1 2 3; do
    mkdir -p "${disks}/${n}"
    mount -t tmpfs -o size=256k,mode=0755 tmpfs "${disks}/${n}"
  done
  export TALLOWEN_SMALL_DISKS="${disks}"
  exec setpriv --securebits=+noroot,+noroot_locked --bounding-set=-all --inh-caps=-all \
    --ambient-caps=-all -- "$@"
fi

if [[ $# -lt 2 ]]; then
  echo "usage: test-sandbox.sh DISKS COMMAND [ARGS...]" >&2
  exit 2
fi
disks=$(realpath -m "$1")
shift
mkdir -p "${disks}"
exec unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" --inside "${disks}" "$@"
