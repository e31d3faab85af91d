#!/usr/bin/env bash
# Writes the editor screenshots for docs/ with tavik-screenshot on a private Xvfb.
# usage: tools/screenshot/take-screenshots.sh path/to/tavik-screenshot [outdir]
set -euo pipefail

tool="$(realpath "$1")"
outdir="$(realpath "${2:-docs}")"
display=":$((90 + RANDOM % 9))"

# -noreset keeps the atoms below alive between clients.
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid"' EXIT
sleep 1
export DISPLAY="$display"

# JUCE only looks these window-manager atoms up and fails when none exists, as on
# a bare Xvfb without a window manager: create them by naming them once.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
            _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_MOVERESIZE _NET_FRAME_EXTENTS \
            _NET_WORKAREA _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE \
            _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE; do
    xprop -root -f "$atom" 8s -set "$atom" x
done

cd "$outdir"
"$tool" editor.png 1160 620 en
"$tool" editor-es.png 1160 620 es tip
