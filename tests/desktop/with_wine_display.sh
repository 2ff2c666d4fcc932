#!/usr/bin/env bash
# Runs a command with DISPLAY on an Xvfb display of its own (Wine's windows,
# menus and notification area need one), stopped when the command ends. The
# display's number is Xvfb's choice, so that parallel runs never clash.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=:$number
"$@"
