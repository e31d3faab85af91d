#!/usr/bin/env bash
# The standalone app as a user starts it on a machine with no audio device: a
# window appears that says so, and closing it with its close button ends the
# app cleanly, twice in a row (the second run reads what the first one saved).
# usage: no-audio-device.sh APP SCREENSHOT   (needs DISPLAY: scripts/with-xvfb.sh)
set -euo pipefail
app="$1"
shot="$2"
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display (the test script runs under Xvfb)"; exit 77; }

home="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$home/app.log" ]] && tail -n 20 "$home/app.log" >&2; exit 1; }

# No sound card, no JACK server and a home of its own, so no user's settings are touched.
export HOME="$home" ALSA_CONFIG_PATH=/dev/null JACK_NO_START_SERVER=1

for run in 1 2; do
    "$app" > "$home/app.log" 2>&1 &
    pid=$!

    wid=""
    for _ in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || fail "run $run: the app exited before showing a window"
        wid="$(xdotool search --onlyvisible --pid "$pid" --name "Ostrawerk Tavik" 2> /dev/null | head -n 1 || true)"
        [[ -n "$wid" ]] && break
        sleep 0.2
    done
    [[ -n "$wid" ]] || fail "run $run: no window within 20 s"
    sleep 1 # first paint

    import -window "$wid" "$shot"
    # The no-device strip (its red) must be on screen, not just the bare editor.
    red="$(convert "$shot" -fill black +opaque "#b3261e" -fill white -opaque "#b3261e" -format "%[fx:mean]" info:)"
    awk -v r="$red" 'BEGIN { exit !(r > 0.01) }' || fail "run $run: no 'no audio device' message in the window (red share $red)"

    # The close button sits at the right end of the window's own title bar.
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove --window "$wid" $((WIDTH - 14)) 12 click 1

    for _ in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "run $run: still running 10 s after its window was closed"
    status=0
    wait "$pid" || status=$?
    pid=""
    [[ $status -eq 0 ]] || fail "run $run: exit status $status"
    [[ -f "$home/.config/Ostrawerk Tavik.settings" ]] || fail "run $run: no settings file saved"
    grep -q "filterState" "$home/.config/Ostrawerk Tavik.settings" || fail "run $run: the settings file holds no plug-in state"
done

echo "standalone: window shown, no-device message seen, closed cleanly twice; screenshot $shot"
