#!/bin/bash
# Runs a command with a private virtual X display of its own, so that tests which show windows
# never share or need a real display. Xvfb picks a free display number itself.
#
# Nothing here may block without a bound on a busy machine: the pipe the server tells its display
# number through is opened read-write (opening a pipe for reading alone waits for a writer), the
# wait for the number looks every second whether the server is still alive, a server that does
# not come up in time is stopped and started again, and the server is stopped however this script
# ends, a stuck one with SIGKILL.
set -u

folder=$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX") || { echo "with-display: no temporary folder" >&2; exit 1; }
server=

stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
}

cleanup() {
  stop_server
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Starts a server and waits up to $1 seconds for its display number; true once it is known.
start_server() {
  local fifo="$folder/display.$1" waited=0
  number=
  mkfifo "$fifo" || return 1
  exec 5<>"$fifo"
  # The server's own output goes to a file: a server holding the test's output open would keep
  # the test runner waiting for the end of that output.
  Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 1280x1024x24 </dev/null >/dev/null 2>"$folder/xvfb.log" &
  server=$!
  while [ "$waited" -lt "$2" ]; do
    if read -r -t 1 -u 5 number && [ -n "$number" ]; then
      break
    fi
    number=
    kill -0 "$server" 2>/dev/null || break
    waited=$((waited + 1))
  done
  exec 5>&-
  rm -f "$fifo"
  [ -n "$number" ] && return 0
  stop_server
  return 1
}

# WITH_DISPLAY_WAIT: seconds one start may take (60 when unset).
for attempt in 1 2 3; do
  start_server "$attempt" ${WITH_DISPLAY_WAIT:-60} && break
  echo "with-display: the virtual display did not start (attempt $attempt)" >&2
  sed 's/^/with-display: Xvfb: /' "$folder/xvfb.log" >&2 2>/dev/null
done
if [ -z "${number:-}" ]; then
  echo "with-display: no virtual display, giving up" >&2
  exit 1
fi

export DISPLAY=":$number"
"$@"
status=$?
exit $status
