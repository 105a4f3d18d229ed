#!/usr/bin/env bash
# Times one log entry as a whole process: tidewrit, util-linux logger sending
# the same entry to the journal, and a program that does nothing, in wall
# and CPU time (user + system); and reports the executable's size. Takes the
# release build as it is (cmake --workflow --preset release builds it).
#
#   bench/tidewrit/run.sh [build folder, default build/release] [hyperfine options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
shift || true
tidewrit=$build/tidewrit/tidewrit
nop=$build/bench/nop
for program in "$tidewrit" "$nop"; do
  [ -x "$program" ] || { echo "missing $program: build the release preset first" >&2; exit 1; }
done
identifier=$(sed -n 's/^VELLOWAY_APP_IDENTIFIER:STRING=//p' "$build/CMakeCache.txt")

# A journal must listen, or both writers would only be timing a failed send.
state=$(mktemp -d)
trap '"$root/tests/tidewrit/linux/journal_stop.sh" "$state"; rm -rf "$state"' EXIT
"$root/tests/tidewrit/linux/journal_start.sh" "$state"

entry=$state/entry
printf 'MESSAGE=%s\nPRIORITY=6\nSYSLOG_IDENTIFIER=%s\nCATEGORY=%s\n' \
  "bench message" "$identifier" "Bench" >"$entry"

hyperfine -N --warmup 100 --runs 1000 --export-json "$state/times.json" "$@" \
  -n tidewrit "$tidewrit Bench info bench message" \
  -n logger "logger --journald=$entry" \
  -n nop "$nop"

python3 - "$state/times.json" "$tidewrit" <<'PY'
import json, os, sys
runs = {r["command"]: (r["mean"], r["user"] + r["system"]) for r in json.load(open(sys.argv[1]))["results"]}
nop_wall, nop_cpu = runs["nop"]
print()
for name in ("tidewrit", "logger"):
    wall, cpu = runs[name]
    print(f"{name}: {wall*1e3:.2f} ms (cpu {cpu*1e3:.2f}), nop {nop_wall*1e3:.2f} ms "
          f"(cpu {nop_cpu*1e3:.2f}), ratio {wall/nop_wall:.2f}x (cpu {cpu/nop_cpu:.2f}x)")
size = os.path.getsize(sys.argv[2])
print(f"size: tidewrit {size} bytes, {size/2**20:.2f} MiB (target <= 2 MiB)")
PY
