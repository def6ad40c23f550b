#!/usr/bin/env bash
# private_xserver.sh WxHxD COMMAND...: runs COMMAND under an X server of its
# own. The server picks its display number itself (-displayfd), so servers
# started side by side never take the same one, as a script choosing a free
# number can when two look at once. Its font path is ZELKOR_XSERVER_FONTS,
# only the fonts built into the server when unset: whether SDL can draw its
# message boxes (it needs X core fonts) then never rests on what the machine
# has installed.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/await.sh"
screen=$1; shift
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -fp "${ZELKOR_XSERVER_FONTS:-built-ins}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
# A loaded machine's server may take long to start, but it works meanwhile.
if ! AWAIT_PID=$server await "waiting for the X server's display" test -s "$work/display"; then
  echo "private_xserver: $AWAIT_WHY:" >&2; cat "$work/server.log" >&2
  kill "$server" 2>/dev/null; rm -rf "$work"; exit 1
fi
export DISPLAY=:$(head -n 1 "$work/display")
# Tells a test that this display is its own to drive, not a desktop's.
export ZELKOR_PRIVATE_DISPLAY=$DISPLAY
unset XAUTHORITY
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$work"
exit $status
