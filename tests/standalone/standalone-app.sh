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

source "$(dirname "${BASH_SOURCE[0]}")/../support/window-test.sh"
fail() { echo "FAIL ($mode): $*" >&2; [[ -f "$home/app.log" ]] && tail -n 20 "$home/app.log" >&2; exit 1; }

# A home of its own, so no user's settings are touched, and no sound card.
export HOME="$home" ALSA_CONFIG_PATH=/dev/null
settings="$home/.config/Ostrawerk Tavik.settings"

if [[ "$mode" == jack ]]; then
    command -v jackd > /dev/null || { echo "needs jackd (scripts/setup.sh installs it)"; exit 77; }
    start_jack "tavik-test-$$"
else
    export JACK_NO_START_SERVER=1
fi

# Share of the window's pixels in the no-device strip's red.
red_share() { convert "$1" -fill black +opaque "#b3261e" -fill white -opaque "#b3261e" -format "%[fx:mean]" info:; }

for run in 1 2; do
    "$app" > "$home/app.log" 2>&1 &
    pid=$!

    wid="$(find_window "run $run: the app")"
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

    expect_clean_exit "run $run: the app"
    grep -q "filterState" "$settings" 2> /dev/null || fail "run $run: no plug-in state saved in $settings"
    if [[ "$mode" == jack ]]; then
        grep -q 'deviceType="JACK"' "$settings" || fail "run $run: the JACK device was not remembered"
    fi
done

echo "standalone ($mode): window shown and checked, closed cleanly twice; screenshot $shot"
