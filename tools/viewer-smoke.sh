#!/usr/bin/env bash
# vellum-view in a real window under Xvfb: opens a fixture logo (white with a blue square), checks
# the window's title and that the image shows, clicks the white background and expects the
# chessboard there (the blue square stays), presses ctrl+z and expects the white back, then
# ctrl+q and expects the program to end with status 0. It also checks the window's class
# (WM_CLASS vellum-view, for the desktop entry), that the window opens at the image's size, that a
# fitted picture is fitted again when the window is resized, that an animated GIF plays (two
# screenshots 300 ms apart differ), that a file dropped on the view by a drag source of the kind
# file managers use (tools/xdnd-drop.py) opens, that a dialog opens centred over the window, that
# F11 fills the screen and that at GDK_SCALE=2 the bars double. With SCREENSHOT=FILE it also writes
# a picture of the window (after a click, with the chessboard showing) to FILE.
# Usage: tools/viewer-smoke.sh [path/to/vellum-view]
set -eu
viewer=${1:-build/vellum-view}
. "$(dirname "$0")/smoke-lib.sh"
smoke_start viewer-smoke

# A 240 x 160 logo: white, a blue square of 80 x 80 in the middle.
convert -size 240x160 xc:white -fill 'rgb(30,60,200)' -draw 'rectangle 80,40 159,119' \
  "PNG24:$work/smoke-logo.png"

# Starts the viewer on a file of $work and finds its window (in $pid and $win).
open_window() {
  "$viewer" "$work/$1" &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "$1 - vellum-view")
  win=${win%%$'\n'*}
  sleep 1
}
open_window smoke-logo.png

pixel() {
  import -window root "$work/shot.png"
  shot_pixel "$1" "$2"
}
xprop -id "$win" WM_CLASS | grep -q '"vellum-view"' || fail "WM_CLASS is not vellum-view: $(xprop -id "$win" WM_CLASS)"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The window opens at the image's size, no smaller than 400 x 300: the view is 400 x 252 under the
# 28-pixel top bar, and the logo sits in its middle, from (80, 46) of the view.
[ "$WIDTH" = 400 ] && [ "$HEIGHT" = 300 ] || fail "the window opened at ${WIDTH}x${HEIGHT}, not 400x300"
ix=$(((WIDTH - 240) / 2)); iy=$((28 + (HEIGHT - 48 - 160) / 2))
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

# A dialog opens centred over the window, not under the pointer: q with the click unsaved asks
# whether to save it, with the pointer in a corner of the screen; Escape cancels, and the window
# stays.
xdotool mousemove 5 5
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers q
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^vellum-view$')
dialog=${dialog%%$'\n'*}
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
dx=$((DX + DWIDTH / 2 - X - WIDTH / 2)); dy=$((DY + DHEIGHT / 2 - Y - HEIGHT / 2))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
  fail "the question ${DWIDTH}x$DHEIGHT+$DX+$DY is not centred over the window ${WIDTH}x$HEIGHT+$X+$Y"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --clearmodifiers Escape
sleep 0.5
xdotool search --onlyvisible --name '^vellum-view$' >/dev/null && fail "Escape did not close the question"
kill -0 "$pid" 2>/dev/null || fail "the viewer ended although the question was cancelled"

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

# A file dropped from a file manager opens: tools/xdnd-drop.py drags a green picture of the logo's
# size, whose name has a space (percent-encoded in its URI), onto the middle of the logo's view,
# over X drag and drop; the title names it and the view shows its green where the logo was.
convert -size 240x160 xc:'rgb(40,160,70)' "PNG24:$work/smoke drop.png"
open_window smoke-logo.png
eval "$(xdotool getwindowgeometry --shell "$win")"
"$(dirname "$0")/xdnd-drop.py" "$win" $((ix + 120)) $((iy + 80)) "$work/smoke drop.png" ||
  fail "the drop on the view did not finish"
timeout 10 xdotool search --sync --onlyvisible --name '^smoke drop\.png - vellum-view$' >/dev/null ||
  fail "the dropped file did not open: the title is \"$(xdotool getwindowname "$win")\""
sleep 0.5
[ "$(pixel $((X + sq_x)) $((Y + sq_y)))" = "40,160,70" ] || fail "the dropped picture's green is not shown"
[ "$(pixel $((X + bg_x)) $((Y + bg_y)))" = "40,160,70" ] || fail "the dropped picture does not cover the logo"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# An animated GIF plays: red, green and blue for 200 ms each, so two screenshots 300 ms apart show
# different frames.
convert -delay 20 -size 240x160 xc:red xc:lime xc:blue -loop 0 "$work/smoke-anim.gif"
open_window smoke-anim.gif
eval "$(xdotool getwindowgeometry --shell "$win")"
first=$(pixel $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
sleep 0.3
second=$(pixel $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
case "$first" in 255,0,0 | 0,255,0 | 0,0,255) ;; *) fail "the animation shows $first, not one of its frames" ;; esac
[ "$first" != "$second" ] || fail "the animation did not move: $first twice, 300 ms apart"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# On a dense screen (GDK_SCALE=2, as at Xft.dpi 192) the bars, the controls and the least window
# size double; the picture keeps its pixels: the logo sits in the middle of a view of 800 x 504
# under a top bar of 56, from (280, 228).
GDK_SCALE=2 open_window smoke-logo.png
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "at GDK_SCALE=2 the window opened at ${WIDTH}x${HEIGHT}, not 800x600"
[ "$(pixel $((X + 292)) $((Y + 229)))" = "255,255,255" ] || fail "at GDK_SCALE=2 the logo is not where it belongs"
[ "$(pixel $((X + 292)) $((Y + 226)))" = "80,80,80" ] || fail "at GDK_SCALE=2 the surround is not above the logo"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# A picture larger than the screen opens fitted; made smaller, the window fits it again. The
# picture is white with a blue border of 40 pixels: fitted in a 520 x 352 view (zoom 352/1200), its
# right border shows near x 488 of the view; at the old zoom that place would be white.
convert -size 1600x1200 xc:'rgb(30,60,200)' -fill white -draw 'rectangle 40,40 1559,1159' \
  "PNG24:$work/smoke-big.png"
open_window smoke-big.png
xdotool windowsize "$win" 520 400
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$(pixel $((X + 488)) $((Y + 28 + 176)))" = "30,60,200" ] || fail "the resized window did not fit the picture again"
[ "$(pixel $((X + 260)) $((Y + 28 + 176)))" = "255,255,255" ] || fail "the fitted picture's middle is not white"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers F11
sleep 1
# Without a window manager the toolkit makes the full-screen window anew, untitled: the window
# that covers the screen is the one.
xwininfo -root -children | grep -q ' 1024x768+0+0 ' || fail "F11 did not fill the screen"
full=$(xwininfo -root -children | awk '/ 1024x768\+0\+0 / { print $1; exit }')
xdotool windowfocus --sync "$full" 2>/dev/null || true
xdotool key --clearmodifiers q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the viewer did not end after q"
pid=""
echo "viewer-smoke: title and WM_CLASS right, the window took the image's size, the click showed the chessboard, the question on leaving it opened over the window, ctrl+z undid it, ctrl+q ended; a dropped file opened; an animated GIF played; at GDK_SCALE=2 the bars doubled; a resized window fitted its picture again, F11 filled the screen, q ended"
