#!/usr/bin/env bash
# Runs `peerdex lookup` against address books too large or too slow for the
# test command (hostile_books.py says which), with its time, peak memory and
# a check of each answer. Takes the release build as it is (cmake --workflow
# --preset release); needs a few GiB of free space in the temporary folder.
#
#   bench/peerdex/hostile.sh [build folder, default build/release] [--only NAME...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
shift || true
peerdex=$build/peerdex/peerdex
[ -x "$peerdex" ] || { echo "missing $peerdex: build the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/peerdex/hostile_books.py" "$peerdex" "$work" "$@"
