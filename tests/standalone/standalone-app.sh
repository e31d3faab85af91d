#!/usr/bin/env bash
# The standalone app as a user starts it, twice in a row (the second run reads
# what the first one saved), each time closed with its window's close button.
#   no-device: no sound card and no JACK server: the window says so.
#   jack:      a JACK server (dummy driver) runs: the app plays through it
#              without being told to, and comes back to it on the second run.
# usage: standalone-app.sh no-device|jack APP SCREENSHOT   (needs DISPLAY: scripts/with-xvfb.sh)
set -euo pipefail
mode="$1"
app="$2"
shot="$3"
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display (the test script runs under Xvfb)"; exit 77; }

home="$(mktemp -d)"
pid=""
jack_pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2> /dev/null || true
    [[ -n "$jack_pid" ]] && kill "$jack_pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL ($mode): $*" >&2; [[ -f "$home/app.log" ]] && tail -n 20 "$home/app.log" >&2; exit 1; }

# A home of its own, so no user's settings are touched, and no sound card.
export HOME="$home" ALSA_CONFIG_PATH=/dev/null
settings="$home/.config/Ostrawerk Tavik.settings"

if [[ "$mode" == jack ]]; then
    command -v jackd > /dev/null || { echo "needs jackd (scripts/setup.sh installs it)"; exit 77; }
    export JACK_DEFAULT_SERVER="tavik-test-$$"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
    jack_pid=$!
    jack_wait -w -t 10 -s "$JACK_DEFAULT_SERVER" > /dev/null || fail "the JACK server did not start"
else
    export JACK_NO_START_SERVER=1
fi

# Share of the window's pixels in the no-device strip's red.
red_share() { convert "$1" -fill black +opaque "#b3261e" -fill white -opaque "#b3261e" -format "%[fx:mean]" info:; }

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

    timeout 20 import -window "$wid" "$shot" || fail "run $run: no screenshot of window $wid"
    red="$(red_share "$shot")"
    if [[ "$mode" == jack ]]; then
        ports="$(timeout 10 jack_lsp -s "$JACK_DEFAULT_SERVER" -c)"
        grep -q "^Ostrawerk Tavik:out_1" <<< "$ports" || fail "run $run: not playing through JACK: $ports"
        awk -v r="$red" 'BEGIN { exit !(r < 0.001) }' || fail "run $run: says there is no audio device while JACK runs"
    else
        awk -v r="$red" 'BEGIN { exit !(r > 0.01) }' || fail "run $run: no 'no audio device' message in the window (red share $red)"
    fi

    # The close button sits at the right end of the window's own title bar;
    # the window is raised first, over any other test's window.
    eval "$(timeout 5 xdotool getwindowgeometry --shell "$wid")"
    timeout 5 xdotool windowraise "$wid" mousemove --window "$wid" $((WIDTH - 14)) 12 sleep 0.3 click 1 \
        || fail "run $run: could not click the close button"

    for _ in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "run $run: still running 10 s after its window was closed"
    status=0
    wait "$pid" || status=$?
    pid=""
    [[ $status -eq 0 ]] || fail "run $run: exit status $status"
    grep -q "filterState" "$settings" 2> /dev/null || fail "run $run: no plug-in state saved in $settings"
    if [[ "$mode" == jack ]]; then
        grep -q 'deviceType="JACK"' "$settings" || fail "run $run: the JACK device was not remembered"
    fi
done

echo "standalone ($mode): window shown and checked, closed cleanly twice; screenshot $shot"
