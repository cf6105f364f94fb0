#!/usr/bin/env bash
# Runs one command on an X display of its own, so that the keyboard grabs and key presses of tests
# running side by side never meet.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
# A window manager interns the close protocol's atom before any client starts; the engine only
# looks the atom up, so on a display that never had one its windows could not be closed.
xprop -root -f KESTRIN_WM_STAND_IN 32a -set KESTRIN_WM_STAND_IN WM_DELETE_WINDOW
"$@"
