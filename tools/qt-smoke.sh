#!/usr/bin/env bash
# The Qt example (examples/qt-viewer) in a real window under Xvfb: opens a fixture (a blue
# rectangle on a transparent ground), checks that the rectangle shows at 100 % in the middle of the
# view with the chessboard around it, turns the wheel one notch over it and expects it larger and
# still under the pointer, then quits with ctrl+q and expects status 0. With SCREENSHOT=FILE it
# also writes a picture of the window to FILE.
# Usage: tools/qt-smoke.sh [path/to/qt-viewer]
set -eu
example=${1:-build/qt-viewer}
. "$(dirname "$0")/smoke-lib.sh"
smoke_start qt-smoke

convert -size 300x200 xc:none -fill 'rgb(30,60,200)' -draw 'rectangle 50,50 249,149' \
  "PNG32:$work/smoke-rect.png"
"$example" "$work/smoke-rect.png" 2>"$work/example.log" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "smoke-rect.png - qt-viewer")
win=${win%%$'\n'*}
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "PNG24:$work/shot.png"; }
# Where the blue shows, in the window: "W H X Y".
blue() {
  shot
  convert "$work/shot.png" -fill black +opaque 'rgb(30,60,200)' -format '%@' info: |
    sed 's/[x+]/ /g'
}
read -r bw bh bx by <<<"$(blue)"
[ "$bw" = 200 ] && [ "$bh" = 100 ] || fail "expected the 200 x 100 rectangle at 100 %, saw ${bw}x$bh"
centre=$((bx + bw / 2))
[ $((centre - WIDTH / 2)) -ge -1 ] && [ $((centre - WIDTH / 2)) -le 1 ] ||
  fail "the rectangle is not in the middle of the window (centre $centre of $WIDTH)"
# The transparent ground shows the chessboard's two colours around the rectangle.
a=$(shot_pixel $((bx - 20)) $((by - 20)))
b=$(shot_pixel $((bx - 12)) $((by - 20)))
case "$a/$b" in
  "255,255,255/204,204,204" | "204,204,204/255,255,255") ;;
  *) fail "expected the chessboard around the image, saw $a and $b" ;;
esac
[ -n "${SCREENSHOT:-}" ] && cp "$work/shot.png" "$SCREENSHOT"

# One notch away from the user over the rectangle's centre zooms in about that point.
px=$((bx + bw / 2)); py=$((by + bh / 2))
xdotool mousemove --window "$win" "$px" "$py" click 4
sleep 1
read -r zw zh zx zy <<<"$(blue)"
[ "$zw" -gt "$bw" ] && [ "$zh" -gt "$bh" ] || fail "a wheel notch did not zoom in (${zw}x$zh)"
[ $((zx + zw / 2 - px)) -ge -2 ] && [ $((zx + zw / 2 - px)) -le 2 ] ||
  fail "the zoom moved the point under the pointer"

xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the example did not end after ctrl+q"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the example ended with status $status: $(cat "$work/example.log")"
echo "qt-smoke: the image showed in the middle over the chessboard, the wheel zoomed about the pointer, ctrl+q ended"
