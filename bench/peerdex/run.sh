#!/usr/bin/env bash
# Times `peerdex lookup` as a whole process next to the I/O floor (a C
# program that only opens, reads and closes every .vcf file of the same
# folder) at several sizes of book and handle list, in interleaved rounds
# (lookup_rounds.py): CPU time (user + system), the CPU ratio to the floor,
# wall time and peak memory, and the CPU ratio to the floor that also takes
# each file's status (io_floor --status), as the walk does. Then counts the
# instructions of a lookup, and of `lookup '[]'` (nothing wanted: every card
# read and passed over), with callgrind at each size: counts do not move
# with the machine's noise.
# Then times `peerdex probe` next to a program that does nothing, and
# reports the executable's size. Wall times near 100 ms jump with CPU
# throttling, so CPU time is what the ratios compare.
# Takes the release build as it is (cmake --workflow --preset release).
#
#   bench/peerdex/run.sh [build folder, default build/release] [contacts:handles ...]
#
# The default sizes are 10000:1000 20000:2000 100000:5000 (one argument holds
# at most 128 KiB, about 5,000 handles of the generated kinds).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000:1000 20000:2000 100000:5000)
peerdex=$build/peerdex/peerdex
floor=$build/bench/io_floor
nop=$build/bench/nop
for program in "$peerdex" "$floor" "$nop"; do
  [ -x "$program" ] || { echo "missing $program: build the release preset first" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "missing valgrind: run scripts/install-deps.sh" >&2; exit 1; }

# The instructions `peerdex lookup <handles>` runs on the book in $1.
instructions() {
  XDG_DATA_HOME=$1 valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$peerdex" lookup "$2" >/dev/null 2>&1
  sed -n 's/^summary: //p' "$work/callgrind.out"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %8s %12s %12s %12s %12s %7s %9s %14s\n' contacts handles "lookup cpu" "lookup wall" \
  "floor cpu" "floor wall" ratio "peak MiB" "ratio +status"
previous=
counts=()
for size in "${sizes[@]}"; do
  contacts=${size%:*} handles=${size#*:} book=$work/book
  rm -rf "$book"
  python3 "$root/bench/peerdex/make_address_book.py" --out "$book" --contacts "$contacts" \
    --handles "$handles" >/dev/null
  read -r files count cpu wall floor_cpu floor_wall ratio peak _ status_ratio < <(
    python3 "$root/bench/peerdex/lookup_rounds.py" "$peerdex" "$floor" "$book")
  printf '%-8s %8s %9s ms %9s ms %9s ms %9s ms %6sx %9.1f %13sx\n' "$files" "$count" "$cpu" "$wall" \
    "$floor_cpu" "$floor_wall" "$ratio" "$(echo "$peak / 1024" | bc -l)" "$status_ratio"
  [ -n "$previous" ] && echo "  ${size}: $(echo "$cpu / $previous" | bc -l | cut -c1-4)x the CPU time of the size before"
  previous=$cpu
  counts+=("$files $count $(instructions "$book" "$(cat "$book/handles.json")") $(instructions "$book" '[]')")
done
echo "targets: lookup CPU at most 1.1x the floor; doubling book and handles at most 2.1x the CPU time"
echo

printf '%-8s %8s %16s %16s\n' contacts handles "lookup instr" "lookup '[]' instr"
previous=
for line in "${counts[@]}"; do
  read -r files count all none <<<"$line"
  printf '%-8s %8s %14.1f M %14.1f M\n' "$files" "$count" "$(echo "$all / 1000000" | bc -l)" \
    "$(echo "$none / 1000000" | bc -l)"
  [ -n "$previous" ] && echo "  $(echo "$all / $previous" | bc -l | cut -c1-4)x the lookup instructions of the size before"
  previous=$all
done
echo "targets (callgrind): at 10000:1000 lookup at most 25 M, lookup '[]' at most 10 M; doubling book and handles at most 2.05x"
echo

hyperfine -N --warmup 100 --runs 1000 --export-json "$work/probe.json" \
  -n "peerdex probe" "$peerdex probe" -n nop "$nop" >/dev/null
python3 - "$work/probe.json" "$peerdex" <<'PY'
import json, os, sys
(probe, nop) = [(r["mean"], r["user"] + r["system"]) for r in json.load(open(sys.argv[1]))["results"]]
size = os.path.getsize(sys.argv[2])
print(f"probe: {probe[0]*1e3:.2f} ms (cpu {probe[1]*1e3:.2f}), nop {nop[0]*1e3:.2f} ms "
      f"(cpu {nop[1]*1e3:.2f}), ratio {probe[0]/nop[0]:.2f}x (cpu {probe[1]/nop[1]:.2f}x) "
      f"(target <= 1.1x)")
print(f"size: peerdex {size} bytes, {size/2**20:.2f} MiB (target <= 4 MiB)")
PY
