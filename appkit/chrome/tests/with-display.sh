#!/bin/bash
# Runs a command with a private virtual X display of its own, so that tests which show windows
# never share or need a real display. Xvfb picks a free display number itself.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 1280x1024x24 5>"$fifo" 2>/dev/null &
server=$!
read -r -t 60 number < "$fifo"
rm -f "$fifo"
if [ -z "${number:-}" ]; then
  echo "with-display: the virtual display did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
export DISPLAY=":$number"
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
