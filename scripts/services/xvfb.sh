# An X server for the test run: Xvfb on a free display, exported as DISPLAY for ctest.
# Sourced by scripts/services.sh. (The desktop tests under tests/e2e start private servers of
# their own, so that focus, keyboard layout and clipboard never leak between them.)
_xvfb_pid=
_xvfb_old_display=

xvfb_start() {
  command -v Xvfb >/dev/null || { echo "xvfb: Xvfb is not installed" >&2; return 1; }
  local fifo display
  fifo=$(mktemp -u /tmp/listar-xvfb.XXXXXX)
  mkfifo "$fifo"
  # -displayfd picks the first free display and writes its number once the server accepts clients.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  _xvfb_pid=$!
  read -r -t 30 display <"$fifo" || display=
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "xvfb: the X server did not start" >&2
    kill "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=
    return 1
  fi
  _xvfb_old_display=${DISPLAY-}
  export DISPLAY=":$display"
  # The clipboard needs nothing but the server; check that it round-trips.
  if command -v xclip >/dev/null; then
    printf 'listar' | xclip -selection clipboard -i >/dev/null 2>&1
    [ "$(xclip -selection clipboard -o 2>/dev/null)" = listar ] ||
      echo "xvfb: the clipboard on $DISPLAY does not work" >&2
  fi
}

xvfb_stop() {
  [ -n "$_xvfb_pid" ] || return 0
  kill "$_xvfb_pid" 2>/dev/null || true
  wait "$_xvfb_pid" 2>/dev/null || true
  _xvfb_pid=
  if [ -n "$_xvfb_old_display" ]; then export DISPLAY=$_xvfb_old_display; else unset DISPLAY; fi
}
