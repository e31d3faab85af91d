#!/usr/bin/env bash
# The LV2 build in Debian's LV2 reference host, jalv (its GTK front end, which
# embeds plug-in editors through suil), on a JACK server with the dummy driver:
# the plug-in runs as a JACK client and its own editor fills jalv's window.
# usage: jalv-editor.sh LV2_BUNDLE PLUGIN_URI SCREENSHOT   (needs DISPLAY: scripts/with-xvfb.sh)
set -euo pipefail
bundle="$1"
uri="$2"
shot="$3"
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display (the test script runs under Xvfb)"; exit 77; }
for tool in jackd jack_wait jack_lsp jalv.gtk3; do
    command -v "$tool" > /dev/null || { echo "needs $tool (scripts/setup.sh installs it)"; exit 77; }
done

source "$(dirname "${BASH_SOURCE[0]}")/../../support/window-test.sh"
fail() { echo "FAIL: $*" >&2; [[ -f "$home/jalv.log" ]] && tail -n 20 "$home/jalv.log" >&2; exit 1; }

export HOME="$home" LV2_PATH="$(dirname "$bundle")"
start_jack "tavik-jalv-$$"

jalv.gtk3 "$uri" > "$home/jalv.log" 2>&1 < /dev/null &
pid=$!

wid="$(find_window jalv)"
sleep 2 # the embedded editor's first paint

ports="$(timeout 10 jack_lsp -s "$JACK_DEFAULT_SERVER")"
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    grep -q "^Ostrawerk Tavik:$port\$" <<< "$ports" || fail "no JACK port $port: $ports"
done
grep -q "tavik:UI" "$home/jalv.log" || fail "jalv did not pick the plug-in's own editor"

timeout 20 import -window "$wid" "$shot" || fail "no screenshot of window $wid"
# The editor's dark faceplate fills the window; jalv's generic controls would be light grey.
brightness="$(convert "$shot" -colorspace Gray -format "%[fx:mean]" info:)"
geometry="$(identify -format "%w %h" "$shot")"
awk -v b="$brightness" 'BEGIN { exit !(b < 0.3) }' || fail "the window does not show the editor (mean brightness $brightness)"
read -r width height <<< "$geometry"
(( width >= 600 && height >= 350 )) || fail "the window is too small for the editor: $geometry"

# jalv's own way out, as Ctrl-C in its terminal.
kill -INT "$pid"
expect_clean_exit jalv

echo "jalv: plug-in on JACK, its editor shown ($geometry, brightness $brightness), closed cleanly; screenshot $shot"
