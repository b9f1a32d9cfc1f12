# Shared by the window smoke tests (sourced, not run): a work folder and a private Xvfb display
# that are removed on exit with the program under test, failing with the script's name, and one
# pixel of the last screenshot.
# smoke_start NAME FIRST LAST: NAME prefixes the messages; the first free display in FIRST..LAST.
smoke_start() {
  smoke_name=$1
  work=$(mktemp -d)
  pid=""
  xvfb=""
  trap smoke_cleanup EXIT
  local n display=""
  for n in $(seq "$2" "$3"); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    # A loaded machine can take seconds before the server answers: wait for it, up to 20 s.
    for _ in $(seq 100); do
      kill -0 "$xvfb" 2>/dev/null || break
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then display=":$n"; break; fi
      sleep 0.2
    done
    [ -n "$display" ] && break
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
  done
  [ -n "$display" ] || fail "no Xvfb display could be started"
  export DISPLAY=$display XDG_RUNTIME_DIR=$work
}
smoke_cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
fail() { echo "$smoke_name: $*" >&2; exit 1; }
# Pixel X,Y of $work/shot.png as "R,G,B", from raw samples, which every release of convert writes
# alike (its text listing does not).
shot_pixel() {
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 rgb:- | od -An -tu1 |
    awk '{ print $1 "," $2 "," $3; exit }'
}
