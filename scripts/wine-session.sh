# A Wine session of its own for a script: a fresh prefix in a temporary folder,
# a persistent Wine server and a virtual X display (Xvfb), all removed when the
# script exits. Source it, then call:
#   wine_session_start PREFIX_NAME SCREEN     e.g. wine_session_start zandrel-wine 1280x800x24
# It exports WINEDEBUG, WINEPREFIX and DISPLAY. Needs wine and xvfb.

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n ${wine_session_xvfb:-} ]] && kill "$wine_session_xvfb" 2>/dev/null || true
  [[ -n ${WINEPREFIX:-} ]] && rm -rf "$WINEPREFIX"
  return 0
}

wine_session_start() {
  local name=$1 screen=$2
  export WINEDEBUG=-all
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  export WINEPREFIX
  wine_session_xvfb=""
  trap wine_session_stop EXIT
  # No display: Wine's first start sets the prefix up without any window. Then
  # wait until everything it started has finished and its server has gone.
  DISPLAY= wineboot -i >/dev/null 2>&1
  wineserver -w
  # A persistent server, started with its output closed, so that no Wine server
  # started by a test keeps that test's output pipes open.
  wineserver -p >/dev/null 2>&1 </dev/null
  # A virtual display; Xvfb names its display once ready.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$WINEPREFIX/display" \
    >/dev/null 2>&1 </dev/null &
  wine_session_xvfb=$!
  local i
  for i in $(seq 100); do [[ -s $WINEPREFIX/display ]] && break; sleep 0.1; done
  DISPLAY=":$(head -n1 "$WINEPREFIX/display")"
  export DISPLAY
  # The first program of a new server session starts Wine's system processes;
  # let a trivial one pay for that (and be cut off should it hang on the way out).
  for i in 1 2 3; do
    timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null && break
  done
  # No window manager runs on the display: Wine draws the frames itself, and does
  # not wait for one to answer when a window is shown or hidden.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
}
