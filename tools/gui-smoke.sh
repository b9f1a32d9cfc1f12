#!/usr/bin/env bash
# The demo in a real window under Xvfb: clicks "Fill Alpha" with xdotool, takes a screenshot with
# ImageMagick's import and checks that the chessboard shows where the opaque image was, presses
# Escape and expects the window to stay, then clicks "Exit" and expects the process to end with
# status 0.
# Usage: tools/gui-smoke.sh [path/to/vellum-demo]
set -eu
demo=${1:-build/vellum-demo}
. "$(dirname "$0")/smoke-lib.sh"
smoke_start gui-smoke

"$demo" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "Make a New IEBitmap Transparent")
win=${win%%$'\n'*}
sleep 1

# One pixel of the screen, as "R,G,B".
pixel() {
  import -window root "$work/shot.png"
  shot_pixel "$1" "$2"
}
eval "$(xdotool getwindowgeometry --shell "$win")"
# The view starts 38 pixels down the client area; the image 16 more, each way. The chessboard's
# squares are 8 pixels, white first: (20, 20) inside the view is a white square.
x=$((X + 20)); y=$((Y + 38 + 20))
before=$(pixel "$x" "$y")
[ "$before" = "240,240,240" ] || fail "expected the button-face image at start, saw $before"

xdotool mousemove --window "$win" 194 16 click 1   # "Fill Alpha"
sleep 1
after=$(pixel "$x" "$y")
beside=$(pixel "$((x + 8))" "$y")
[ "$after" = "255,255,255" ] && [ "$beside" = "240,240,240" ] ||
  fail "expected the chessboard after Fill Alpha, saw $after and $beside"

# Escape does not close the demo: only its "Exit" buttons and the window's own close do.
xdotool key --window "$win" Escape 2>/dev/null || true  # fails when the window goes
sleep 1
kill -0 "$pid" 2>/dev/null || { pid=""; fail "Escape ended the demo"; }
xdotool search --onlyvisible --name "Make a New IEBitmap Transparent" >/dev/null ||
  fail "Escape closed the demo's window"

xdotool mousemove --window "$win" 621 16 click 1   # "Exit"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the demo did not end after Exit"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
echo "gui-smoke: window opened, Fill Alpha showed the chessboard, Escape kept it, Exit ended the demo"
