#!/usr/bin/env bash
# Makes sure a systemd journal listens for the end-to-end tests. When none
# answers on its socket, starts systemd-journald and records its process id
# in <state folder>/journald.pid for journal_stop.sh. Exits 0 even when no
# journal can be had: the tests then skip and say why.
set -u
state_dir=${1:?usage: journal_start.sh <state folder>}
pid_file=$state_dir/journald.pid
socket=/run/systemd/journal/socket
journald=/lib/systemd/systemd-journald
mkdir -p "$state_dir"
rm -f "$pid_file"

# A socket file can outlive its journal; only a connect shows a listener.
# Without that probe a second journald could take over a live one's sockets.
if ! command -v python3 >/dev/null; then
  echo "python3 is needed to probe $socket: nothing started"
  exit 0
fi
listens() {
  python3 - "$socket" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.connect(sys.argv[1])
PY
}

if listens; then
  echo "a journal already listens at $socket"
  exit 0
fi
if [ ! -x "$journald" ]; then
  echo "no journal at $socket and no $journald to start: the journal tests skip"
  exit 0
fi

"$journald" </dev/null >"$state_dir/journald.log" 2>&1 &
pid=$!
echo "$pid" >"$pid_file"
for _ in $(seq 50); do
  if listens; then
    echo "started $journald as process $pid"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
echo "$journald did not come up (see $state_dir/journald.log): the journal tests skip"
exec "$(dirname "$0")/journal_stop.sh" "$state_dir"
