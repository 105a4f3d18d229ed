#!/usr/bin/env bash
# Runs fuzz targets for a given time each and prints a table of what each
# did: executions, time, corpus size and findings.
#
#   fuzz/campaign.sh [-j parallel] [-n executions] <seconds> <corpus folder>
#                    [fuzz build folder] [target...]
#
# <seconds>        time per target; -n also ends a target after that many
#                  executions, whichever comes first
# <corpus folder>  keep it outside the repository: it holds one corpus per
#                  target (grown from the seeds in fuzz/corpus), findings/
#                  (the inputs that broke a promise) and logs/
# fuzz build folder  where the targets are built; build/asan/fuzz by default
# target...        fuzz_<surface> names; every target built there by default
#
# Exits 1 when a target found something or could not run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

parallel=1
executions=0
while getopts "j:n:" option; do
  case $option in
    j) parallel=$OPTARG ;;
    n) executions=$OPTARG ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  sed -n '2,17p' "$0" >&2
  exit 2
fi
seconds=$1
corpus_root=$2
build=${3:-$here/../build/asan/fuzz}
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz_*; do
    [ -x "$binary" ] && [ -f "$binary" ] && targets+=("$(basename "$binary")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build: build the asan preset first" >&2
  exit 2
fi
mkdir -p "$corpus_root/findings" "$corpus_root/logs" "$corpus_root/rows"

# The names of the files in folder $1, sorted.
files_in() { find "$1" -maxdepth 1 -type f -printf '%f\n' | sort; }

# Runs one target and writes its row of the table to rows/<target>.
run_target() {
  local target=$1
  local surface=${target#fuzz_}
  local corpus=$corpus_root/$target findings=$corpus_root/findings/$target/
  local log=$corpus_root/logs/$target.log row=$corpus_root/rows/$target
  mkdir -p "$corpus" "$findings"
  local before
  before=$(files_in "$findings")
  local options=(
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings"
    -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64
  )
  [ "$executions" -gt 0 ] && options+=(-runs="$executions")
  local seeds=()
  [ -d "$here/corpus/$surface" ] && seeds=("$here/corpus/$surface")

  local start end status
  start=$(date +%s.%N)
  "$build/$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  status=$?
  end=$(date +%s.%N)

  local runs rate found
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(comm -13 <(echo "$before") <(files_in "$findings") | tr '\n' ' ')
  if [ -n "$found" ]; then
    found="$found(see $log)"
  elif [ "$status" -ne 0 ]; then
    found="exit status $status (see $log)"
  else
    found=none
  fi
  printf '| %s | %s | %s | %s | %s | %s |\n' "$target" "${runs:-?}" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')" "${rate:-?}" \
    "$(files_in "$corpus" | wc -l)" "$found" >"$row"
}

for target in "${targets[@]}"; do
  if [ ! -x "$build/$target" ]; then
    echo "| $target | - | - | - | - | not built in $build |" >"$corpus_root/rows/$target"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_target "$target" &
done
wait

echo "| target | executions | seconds | executions/s | corpus | findings |"
echo "|---|---|---|---|---|---|"
failed=0
for target in "${targets[@]}"; do
  cat "$corpus_root/rows/$target"
  grep -q '| none |$' "$corpus_root/rows/$target" || failed=1
done
exit $failed
