#!/usr/bin/env bash
# Runs a test command as an ordinary user's tests would run, on a machine that
# runs everything as root:
#  - in a private mount namespace holding small disks (tmpfs mounts) for the
#    tests of a full disk, since Wine can mount nothing itself:
#    TALLOWEN_SMALL_DISKS names DISKS, and a test takes one of DISKS/0 to
#    DISKS/3 (256 KiB each) by holding DISKS/N.lock open; DISKS/setup (64 MiB,
#    room for an installation) is the setup program's tests', whose programs
#    run under a wineserver of their own, which sees no other test's lock;
#  - as root without a single capability: file permissions then hold as they
#    do for any user, so that a read-only file or folder is read-only to the
#    tests and to Wine (root would write through it); an empty folder of
#    another user (nobody), DISKS/of-another-user, is named to the tests by
#    TALLOWEN_ANOTHER_USERS_FOLDER when scripts/test.sh has made it.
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
  mkdir -p "${disks}/setup"
  mount -t tmpfs -o size=64m,mode=0755 tmpfs "${disks}/setup"
  export TALLOWEN_SMALL_DISKS="${disks}"
  # Made by scripts/test.sh, outside any user namespace: inside the one of
  # scripts/with-32bit.sh, which maps root alone, no file can be given away.
  if [[ -d "${disks}/of-another-user" &&
    $(stat -c %u "${disks}/of-another-user") != "$(id -u)" ]]; then
    export TALLOWEN_ANOTHER_USERS_FOLDER="${disks}/of-another-user"
  fi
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
