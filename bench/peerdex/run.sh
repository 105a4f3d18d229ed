#!/usr/bin/env bash
# Times `peerdex lookup` as a whole process next to the I/O floor (a C
# program that only opens, reads and closes every .vcf file of the same
# folder), for N contacts with M handles and for both doubled; reports peak
# memory; times `peerdex probe` next to a program that does nothing; and
# reports the executable's size. Wall times near 100 ms jump with CPU
# throttling, so CPU time (user + system) is reported beside them.
# Takes the release build as it is (cmake --workflow --preset release).
#
#   bench/peerdex/run.sh [build folder, default build/release] [contacts, default 10000] [handles, default 1000]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
contacts=${2:-10000}
handles=${3:-1000}
peerdex=$build/peerdex/peerdex
floor=$build/bench/io_floor
nop=$build/bench/nop
for program in "$peerdex" "$floor" "$nop"; do
  [ -x "$program" ] || { echo "missing $program: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One lookup run at a size: hyperfine's mean for peerdex and for the floor,
# and peerdex's peak resident memory.
measure() {
  local size=$1 n=$2 m=$3 book=$work/book-$1
  python3 "$root/bench/peerdex/make_address_book.py" --out "$book" --contacts "$n" --handles "$m" >/dev/null
  # hyperfine splits its command lines like a shell: quote the JSON.
  local quoted
  quoted=$(sed "s/'/'\\\\''/g" "$book/handles.json")
  XDG_DATA_HOME=$book hyperfine -N --warmup 3 --runs 20 --export-json "$work/$size.json" \
    -n "peerdex lookup ($n contacts, $m handles)" "$peerdex lookup '$quoted'" \
    -n "io_floor ($n files)" "$floor $book/contacts"
  # GNU time's own memory is small; a child of a Python script would count
  # the script's memory in its peak.
  XDG_DATA_HOME=$book /usr/bin/time -f %M -o "$work/$size.rss" \
    "$peerdex" lookup "$(cat "$book/handles.json")" >/dev/null
}

measure single "$contacts" "$handles"
measure double $((contacts * 2)) $((handles * 2))
hyperfine -N --warmup 100 --runs 1000 --export-json "$work/probe.json" \
  -n "peerdex probe" "$peerdex probe" -n nop "$nop"

python3 - "$work" "$contacts" "$handles" "$peerdex" <<'PY'
import json, os, sys
work, n, m, peerdex = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def runs(name):
    return [(r["mean"], r["user"] + r["system"])
            for r in json.load(open(f"{work}/{name}.json"))["results"]]
def versus(runs, other="floor", digits=1):
    (wall, cpu), (other_wall, other_cpu) = runs
    return (f"{wall*1e3:.{digits}f} ms (cpu {cpu*1e3:.{digits}f}), {other} {other_wall*1e3:.{digits}f} ms "
            f"(cpu {other_cpu*1e3:.{digits}f}), ratio {wall/other_wall:.2f}x (cpu {cpu/other_cpu:.2f}x)")
single, double, probe = runs("single"), runs("double"), runs("probe")
rss = {s: int(open(f"{work}/{s}.rss").read().split()[-1]) for s in ("single", "double")}
size = os.path.getsize(peerdex)
print()
print(f"lookup, {n} contacts, {m} handles: {versus(single)} (target <= 2x), "
      f"peak memory {rss['single']/1024:.1f} MiB")
print(f"lookup, {2*n} contacts, {2*m} handles: {versus(double)}, "
      f"peak memory {rss['double']/1024:.1f} MiB")
print(f"doubling contacts and handles: {double[0][0]/single[0][0]:.2f}x the time (target <= 2.3x)")
print(f"probe: {versus(probe, 'nop', 2)} (target <= 1.2x)")
print(f"size: peerdex {size} bytes, {size/2**20:.2f} MiB (target <= 4 MiB)")
PY
