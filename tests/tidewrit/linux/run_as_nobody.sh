#!/usr/bin/env bash
# Runs a test program as the user nobody, outside the journal's reader
# group: a user whose entries reach the journal but who cannot read them
# back. Exits 77 (the test is skipped) when this cannot be arranged.
set -u
program=${1:?usage: run_as_nobody.sh <program> [arguments...]}
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "only root can run a program as nobody: skipped"
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv (util-linux) is missing: skipped"
  exit 77
fi
nobody=$(id -u nobody 2>/dev/null) || { echo "no user nobody: skipped"; exit 77; }
exec setpriv --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups -- "$program" "$@"
