# Sourced (bash) by the real-window scripts and private_xserver.sh: the one
# wait they all use. A loaded machine can take minutes for what a quiet one
# does in a second, so no wait has a fixed limit of its own.
#
# `await WHAT COMMAND [ARG...]` runs COMMAND every AWAIT_EVERY seconds (0.1)
# until it succeeds. It waits on while the watched process (AWAIT_PID, else
# P; none when both are empty) lives and makes progress: its processor time
# or a file of AWAIT_FILES grows. It gives up, returning 1 with the reason in
# AWAIT_WHY, when that process has ended, when nothing has grown for
# AWAIT_STALL seconds (120), or at the run's ceiling ZELKOR_WAIT_UNTIL
# (seconds since the epoch), which the test sets a little before its case's
# budget runs out (testkit/Await.h); a script that ctest starts itself takes
# its own start plus ZELKOR_TEST_TIMEOUT (600) less 40 s. WHAT says what
# is awaited ("waiting for the game to end"), the reason after it. The
# names of its own variables start with _aw_: COMMAND sees and may set the
# caller's.
#
# `passes` sets PASSES to how often the watched process's main thread has
# slept so far: a program's main loop sleeps once a pass, so a count that
# grew says the loop went round, whatever the wall clock says.

: "${ZELKOR_WAIT_UNTIL:=$((EPOCHSECONDS + ${ZELKOR_TEST_TIMEOUT:-600} - 40))}"

# _aw_sig: the watched process's processor time and the files' sizes.
_aw_signature() {
  _aw_sig=""
  local _aw_line _aw_f
  if [ -n "$1" ] && read -r _aw_line 2>/dev/null < "/proc/$1/stat"; then
    # Past the command's name, which may hold spaces: user and system time.
    _aw_line=${_aw_line##*) }
    read -r _ _ _ _ _ _ _ _ _ _ _ _aw_u _aw_s _ <<< "$_aw_line"
    _aw_sig="$_aw_u $_aw_s"
  fi
  for _aw_f in ${AWAIT_FILES-}; do _aw_sig="$_aw_sig $(stat -c %s "$_aw_f" 2>/dev/null)"; done
}

await() {
  local _aw_what=$1 _aw_pid=${AWAIT_PID:-${P:-}} _aw_last="" _aw_since=$EPOCHSECONDS _aw_checked=0
  shift
  AWAIT_WHY=""
  while :; do
    "$@" && return 0
    if [ -n "$_aw_pid" ] && ! kill -0 "$_aw_pid" 2>/dev/null; then
      # What it did last may be what was awaited.
      "$@" && return 0
      AWAIT_WHY="$_aw_what: the program ended"
      return 1
    fi
    if [ "$EPOCHSECONDS" -ne "$_aw_checked" ]; then
      _aw_checked=$EPOCHSECONDS
      if [ "$_aw_checked" -ge "$ZELKOR_WAIT_UNTIL" ]; then
        # Progress kept it going this far (a stall ends it sooner): the
        # machine is slow, the program not hung.
        if [ -n "$_aw_pid" ] || [ -n "${AWAIT_FILES-}" ]; then
          AWAIT_WHY="$_aw_what: ran out of time on a slow machine, still at work"
        else
          AWAIT_WHY="$_aw_what: ran out of time"
        fi
        return 1
      fi
      if [ -n "$_aw_pid" ] || [ -n "${AWAIT_FILES-}" ]; then
        _aw_signature "$_aw_pid"
        if [ "$_aw_sig" != "$_aw_last" ]; then
          _aw_last=$_aw_sig
          _aw_since=$_aw_checked
        elif [ $((_aw_checked - _aw_since)) -ge "${AWAIT_STALL:-120}" ]; then
          AWAIT_WHY="$_aw_what: no progress for ${AWAIT_STALL:-120} s"
          return 1
        fi
      fi
    fi
    sleep "${AWAIT_EVERY:-0.1}"
  done
}

passes() {
  PASSES=0
  local _aw_pid=${AWAIT_PID:-${P:-}} _aw_key _aw_value
  [ -n "$_aw_pid" ] || return 0
  while read -r _aw_key _aw_value; do
    [ "$_aw_key" = voluntary_ctxt_switches: ] && PASSES=$_aw_value
  done 2>/dev/null < "/proc/$_aw_pid/status"
}
