#!/usr/bin/env bash
# vellum-view in a real window under Xvfb: opens a fixture logo (white with a blue square), checks
# the window's title and that the image shows, clicks the white background and expects the
# chessboard there (the blue square stays), presses ctrl+z and expects the white back, then
# ctrl+q and expects the program to end with status 0. With SCREENSHOT=FILE it also writes a
# picture of the window (after a click, with the chessboard showing) to FILE.
# Usage: tools/viewer-smoke.sh [path/to/vellum-view]
set -eu
viewer=${1:-build/vellum-view}
work=$(mktemp -d)
display=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "viewer-smoke: $*" >&2; exit 1; }
for n in $(seq 131 170); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  sleep 1
  if kill -0 "$xvfb" 2>/dev/null; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no Xvfb display could be started"
export DISPLAY=$display

# A 240 x 160 logo: white, a blue square of 80 x 80 in the middle.
convert -size 240x160 xc:white -fill 'rgb(30,60,200)' -draw 'rectangle 80,40 159,119' \
  "PNG24:$work/smoke-logo.png"

"$viewer" "$work/smoke-logo.png" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "smoke-logo.png - vellum-view")
win=${win%%$'\n'*}
sleep 1

pixel() {
  import -window root "$work/shot.png"
  # Raw samples, which every release of convert writes alike (its text listing does not).
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 rgb:- | od -An -tu1 |
    awk '{ print $1 "," $2 "," $3; exit }'
}
eval "$(xdotool getwindowgeometry --shell "$win")"
# The window opens at 800 x 600: the view is 800 x 552 under the 28-pixel top bar, and the logo
# sits in its middle, from (280, 196) of the view.
ix=$((28 * 0 + 280)); iy=$((28 + 196))
bg_x=$((ix + 12)); bg_y=$((iy + 12))
sq_x=$((ix + 120)); sq_y=$((iy + 80))
[ "$(pixel $((X + bg_x)) $((Y + bg_y)))" = "255,255,255" ] || fail "the logo's white is not shown"
[ "$(pixel $((X + sq_x)) $((Y + sq_y)))" = "30,60,200" ] || fail "the logo's blue square is not shown"

xdotool mousemove --window "$win" "$bg_x" "$bg_y" click 1
sleep 1
here=$(pixel $((X + bg_x)) $((Y + bg_y)))
beside=$(pixel $((X + bg_x + 8)) $((Y + bg_y)))
case "$here/$beside" in
  "204,204,204/153,153,153" | "153,153,153/204,204,204") ;;
  *) fail "expected the chessboard where the white was, saw $here and $beside" ;;
esac
[ "$(pixel $((X + sq_x)) $((Y + sq_y)))" = "30,60,200" ] || fail "the blue square changed"
if [ -n "${SCREENSHOT:-}" ]; then
  xdotool mousemove --window "$win" $((ix + 200)) $((iy + 60))
  sleep 0.5
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "PNG24:$SCREENSHOT"
fi

xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+z
sleep 1
[ "$(pixel $((X + bg_x)) $((Y + bg_y)))" = "255,255,255" ] || fail "ctrl+z did not bring the white back"

xdotool key --clearmodifiers ctrl+q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the viewer did not end after ctrl+q"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the viewer ended with status $status"
echo "viewer-smoke: title named the file, the click showed the chessboard, ctrl+z undid it, ctrl+q ended"
