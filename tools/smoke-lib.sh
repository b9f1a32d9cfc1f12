# Shared by the window smoke tests (sourced, not run): a work folder and a private Xvfb display
# that are removed on exit with the program under test, failing with the script's name, and one
# pixel of the last screenshot.
# smoke_start NAME: NAME prefixes the messages. Xvfb picks a free display itself and says which
# once it takes connections (-displayfd), so tests started at the same moment never share one.
smoke_start() {
  smoke_name=$1
  work=$(mktemp -d)
  pid=""
  xvfb=""
  trap smoke_cleanup EXIT
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  # A loaded machine can take seconds before the server is ready: wait for it, up to 20 s.
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.2
  done
  [ -s "$work/display" ] || fail "Xvfb did not start within 20 s"
  export DISPLAY=":$(tr -dc 0-9 <"$work/display")" XDG_RUNTIME_DIR=$work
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
