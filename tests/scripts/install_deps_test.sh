#!/usr/bin/env bash
# scripts/install-deps against stand-ins for apt-get, dpkg and dpkg-query on
# the search path: a package is missing, and the first install fails the way
# apt does after an interrupted installation.
# Usage: install_deps_test.sh PATH_TO_INSTALL_DEPS
set -euo pipefail
script=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
[ "$3" = zlib1g-dev ] && exit 1   # the one missing package
echo "install ok installed"
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
[ "$1" = install ] || exit 0
if [ ! -e "$CONFIGURED" ]; then
  echo "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem." >&2
  exit 100
fi
STUB
cat >"$stubs/dpkg" <<'STUB'
#!/bin/sh
echo "dpkg $*" >>"$CALLS"
touch "$CONFIGURED"
STUB
chmod +x "$stubs"/*

export CALLS=$stubs/calls CONFIGURED=$stubs/configured
PATH=$stubs:$PATH bash "$script" >"$stubs/out" 2>&1 || { cat "$stubs/out"; echo "FAIL: install-deps failed"; exit 1; }
want="apt-get update -qq
apt-get install -y -qq --no-install-recommends zlib1g-dev
dpkg --configure -a
apt-get install -y -qq --no-install-recommends zlib1g-dev"
if [ "$(cat "$CALLS")" != "$want" ]; then
  printf 'FAIL: calls were\n%s\nwanted\n%s\n' "$(cat "$CALLS")" "$want"
  exit 1
fi

# Any other failure stops the script with apt's own words.
rm -f "$CALLS" "$CONFIGURED"
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
[ "$1" = install ] || exit 0
echo "E: Unable to locate package zlib1g-dev" >&2
exit 100
STUB
if PATH=$stubs:$PATH bash "$script" >"$stubs/out" 2>&1; then
  echo "FAIL: a failed install was not reported"; exit 1
fi
grep -q "Unable to locate package" "$stubs/out" || { echo "FAIL: apt's message is lost"; exit 1; }
[ ! -e "$CONFIGURED" ] || { echo "FAIL: dpkg ran for another failure"; exit 1; }
echo "install-deps: ok"
