#!/usr/bin/env bash
# The demo in a real window under Xvfb: clicks "Fill Alpha" with xdotool, takes a screenshot with
# ImageMagick's import and checks that the chessboard shows where the opaque image was, presses
# Escape and expects the window to stay, then clicks "Exit" and expects the process to end with
# status 0.
# Usage: tools/gui-smoke.sh [path/to/vellum-demo]
set -eu
demo=${1:-build/vellum-demo}
work=$(mktemp -d)
display=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for n in $(seq 90 130); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  sleep 1
  if kill -0 "$xvfb" 2>/dev/null; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "gui-smoke: no Xvfb display could be started" >&2; exit 1; }
export DISPLAY=$display

"$demo" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "Make a New IEBitmap Transparent")
win=${win%%$'\n'*}
sleep 1

# One pixel of the screen, as "R,G,B".
pixel() {
  import -window root "$work/shot.png"
  # Raw samples, which every release of convert writes alike (its text listing does not).
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 rgb:- | od -An -tu1 |
    awk '{ print $1 "," $2 "," $3; exit }'
}
eval "$(xdotool getwindowgeometry --shell "$win")"
# The view starts 38 pixels down the client area; the image 16 more, each way. The chessboard's
# squares are 8 pixels, white first: (20, 20) inside the view is a white square.
x=$((X + 20)); y=$((Y + 38 + 20))
before=$(pixel "$x" "$y")
[ "$before" = "240,240,240" ] || { echo "gui-smoke: expected the button-face image at start, saw $before" >&2; exit 1; }

xdotool mousemove --window "$win" 194 16 click 1   # "Fill Alpha"
sleep 1
after=$(pixel "$x" "$y")
beside=$(pixel "$((x + 8))" "$y")
[ "$after" = "255,255,255" ] && [ "$beside" = "240,240,240" ] ||
  { echo "gui-smoke: expected the chessboard after Fill Alpha, saw $after and $beside" >&2; exit 1; }

# Escape does not close the demo: only its "Exit" buttons and the window's own close do.
xdotool key --window "$win" Escape 2>/dev/null || true  # fails when the window goes
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "gui-smoke: Escape ended the demo" >&2; pid=""; exit 1; }
xdotool search --onlyvisible --name "Make a New IEBitmap Transparent" >/dev/null ||
  { echo "gui-smoke: Escape closed the demo's window" >&2; exit 1; }

xdotool mousemove --window "$win" 621 16 click 1   # "Exit"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "gui-smoke: the demo did not end after Exit" >&2; exit 1; fi
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "gui-smoke: the demo ended with status $status" >&2; exit 1; }
echo "gui-smoke: window opened, Fill Alpha showed the chessboard, Escape kept it, Exit ended the demo"
