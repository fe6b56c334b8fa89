# Shared by the end-to-end scripts (sourced, not run): a work folder and the
# processes a test starts, all cleaned up when it ends; an X server of the
# test's own under openbox; waiting for conditions; the windows on screen.
# The sourcing script uses `set -euo pipefail`.

export LC_ALL=C.UTF-8
# The tests find the windows by their Japanese titles: no LANGUAGE of the
# developer's choosing overrides the locale.
unset LANGUAGE
# Built with the sanitizers, the X11 programs need a few reports of system
# libraries suppressed (see the file).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/asan.supp"

work=$(mktemp -d)
pids=()
# Stops what the test started, newest first, and shows the logs of a failure.
cleanup() {
  local status=$? i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] || continue
      echo "--- ${log##*/}" >&2
      tail -n 40 "$log" >&2
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# stop PID: SIGTERM, then SIGKILL if it is still there after 10 s. Only a
# child of this shell is signalled: a PID it has already reaped may by now
# belong to another program (PIDs wrap around on a busy machine), such as a
# calculator of a test running beside this one.
stop() {
  is_child "$1" || return 0
  kill "$1" 2>/dev/null || return 0
  local deadline=$((SECONDS + 10))
  while kill -0 "$1" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# is_child PID: true while PID is this shell's child, reaped or not (the
# parent's PID is the second field after the command's name in /proc), or a
# process that `adopt` recorded and that is still the same one.
is_child() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -ra fields <<<"${stat##*) }"
  [ "${fields[1]}" = "$$" ] || [ "${adopted[$1]:-}" = "${fields[19]}" ]
}
# adopt PID: a process that another program started (such as GLib's
# launcher), stopped with the test's own; known by its start time.
declare -A adopted=()
adopt() {
  local stat fields
  stat=$(cat "/proc/$1/stat") || fail "no process $1 to adopt"
  read -ra fields <<<"${stat##*) }"
  adopted[$1]=${fields[19]}
  pids+=("$1")
}
# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds. A
# COMMAND may say in $why how things stand; a time-out shows it.
why=
wait_for() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  why=
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what${why:+: $why}"
    sleep 0.1
  done
}
# wait_exit PID SECONDS: waits for a child to end; its status goes to $ended.
ended=
wait_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "process $1 did not end within $2 s"
    sleep 0.1
  done
  ended=0
  wait "$1" || ended=$?
}
xdo() { timeout 20 xdotool "$@"; }

# start_session WIDTHxHEIGHT: an X server with one screen of that size and
# openbox on it; DISPLAY and the XDG folders (empty, in $work) are exported.
# The X server picks a free display itself (-displayfd), so that tests
# running side by side never race for one.
start_session() {
  unset XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  Xvfb -displayfd 3 -screen 0 "$1x24" -dpi 96 -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  wait_for 30 "the X server" server_ready
  export DISPLAY=":$(cat "$work/display")"
  echo "display $DISPLAY"
  # The window manager frames and places the windows; it is up once it has
  # claimed the screen. On a loaded machine it has now and then ended at
  # once, unable to open the display that xprop had just opened: it is
  # started again then, up to three times.
  openbox_starts=0
  start_openbox
  wait_for 30 "openbox" wm_ready
  export QT_QPA_PLATFORM=xcb
}
start_openbox() {
  openbox_starts=$((openbox_starts + 1))
  openbox --sm-disable >>"$work/openbox.log" 2>&1 &
  openbox=$!
  pids+=("$openbox")
}
server_ready() {
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended"
  [ -s "$work/display" ] || return 1
  DISPLAY=":$(cat "$work/display")" xprop -root >/dev/null 2>&1
}
wm_ready() {
  if ! kill -0 "$openbox" 2>/dev/null; then
    ((openbox_starts < 3)) || fail "openbox ended $openbox_starts times"
    start_openbox
    return 1
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# window NAME: the id of the one visible window of that title.
window() {
  local ids
  ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) || return 1
  [ "$(wc -l <<<"$ids")" -eq 1 ] && echo "$ids"
}
# geometry ID: "x y width height" of the window's inside, on the screen
# (xdotool getwindowgeometry is off by the frame under openbox).
geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}
# settled_by READER ID: what READER (geometry or frame) reads of the window,
# once two readings a moment apart agree.
settled_by() {
  local before after
  before=$("$1" "$2") || return 1
  sleep 0.2
  after=$("$1" "$2") || return 1
  [ "$before" = "$after" ] && echo "$after"
}
# settled ID: the geometry, once two readings a moment apart agree.
settled() { settled_by geometry "$1"; }
# inside X Y GEOMETRY: whether the point lies in the rectangle.
inside() {
  local gx gy gw gh
  read -r gx gy gw gh <<<"$3"
  (($1 >= gx && $1 < gx + gw && $2 >= gy && $2 < gy + gh))
}
# centre GEOMETRY: "x y" of the rectangle's middle.
centre() {
  local gx gy gw gh
  read -r gx gy gw gh <<<"$1"
  echo $((gx + gw / 2)) $((gy + gh / 2))
}

# frame ID: "left top width height" of the window's frame: its inside widened
# by the window manager's _NET_FRAME_EXTENTS (left, right, top, bottom).
frame() {
  local inside extents x y w h l r t b
  inside=$(geometry "$1") || return 1
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) || return 1
  [[ "$extents" == *" = "* ]] || return 1
  IFS=', ' read -r l r t b <<<"${extents#*= }"
  read -r x y w h <<<"$inside"
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}
# settled_frame ID: the frame, once two readings a moment apart agree.
settled_frame() { settled_by frame "$1"; }
# docked: whether the frame of the window $history stands against the right
# edge of the frame of $calc (its left is that edge + 1) with the tops level;
# $docking tells how the frames stand. The calling script defines alive.
docking=
docked() {
  local c h cx cy cw hx hy
  c=$(frame "$calc") && h=$(frame "$history") || return 1
  read -r cx cy cw _ <<<"$c"
  read -r hx hy _ _ <<<"$h"
  docking="calculator frame $c (right edge $((cx + cw - 1))), history frame $h"
  ((hx == cx + cw && hy == cy))
}
# expect_docked WHEN: waits for the history to follow the calculator.
expect_docked() {
  local deadline=$((SECONDS + 30))
  until docked; do
    alive
    ((SECONDS < deadline)) || fail "$1: the history's frame does not touch the calculator's: $docking"
    sleep 0.1
  done
  echo "$1: docked, $docking"
}
