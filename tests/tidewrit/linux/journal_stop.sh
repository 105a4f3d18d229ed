#!/usr/bin/env bash
# Stops the systemd-journald that journal_start.sh started, by the process id
# it recorded, and nothing else.
set -u
state_dir=${1:?usage: journal_stop.sh <state folder>}
pid_file=$state_dir/journald.pid
journald=/lib/systemd/systemd-journald
[ -f "$pid_file" ] || exit 0
pid=$(cat "$pid_file")
rm -f "$pid_file"

# Gone, or a zombie waiting for its parent: either way it runs no more.
running() {
  local state
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# The id must still name that program: it may have ended and been reused.
if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$(readlink -f "$journald")" ]; then
  exit 0
fi
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 50); do
  running || { echo "stopped process $pid"; exit 0; }
  sleep 0.1
done
kill -KILL "$pid" 2>/dev/null
echo "killed process $pid"
