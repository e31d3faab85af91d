#!/usr/bin/env bash
# Runs a command on a private virtual X server (Xvfb), for the window tests.
# usage: scripts/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

for n in $(seq 90 140); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] || { display=":$n"; break; }
done
[[ -n "${display:-}" ]] || { echo "with-xvfb: no free display number" >&2; exit 1; }

# -noreset keeps the atoms below alive between clients.
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp -noreset > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xprop -root > /dev/null 2>&1 && break; sleep 0.1; done

# JUCE only looks these window-manager atoms up, and fails where none exists, as on
# a bare X server without a window manager: create them by naming them once.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
            _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_MOVERESIZE _NET_FRAME_EXTENTS \
            _NET_WORKAREA _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE \
            _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE; do
    xprop -root -f "$atom" 8s -set "$atom" x
done

"$@"
