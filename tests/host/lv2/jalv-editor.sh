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

home="$(mktemp -d)"
pid=""
jack_pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2> /dev/null || true
    [[ -n "$jack_pid" ]] && kill "$jack_pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$home/jalv.log" ]] && tail -n 20 "$home/jalv.log" >&2; exit 1; }

export HOME="$home" LV2_PATH="$(dirname "$bundle")" JACK_DEFAULT_SERVER="tavik-jalv-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 10 -s "$JACK_DEFAULT_SERVER" > /dev/null || fail "the JACK server did not start"

jalv.gtk3 "$uri" > "$home/jalv.log" 2>&1 < /dev/null &
pid=$!

wid=""
for _ in $(seq 100); do
    kill -0 "$pid" 2> /dev/null || fail "jalv exited"
    wid="$(xdotool search --onlyvisible --pid "$pid" --name "Ostrawerk Tavik" 2> /dev/null | head -n 1 || true)"
    [[ -n "$wid" ]] && break
    sleep 0.2
done
[[ -n "$wid" ]] || fail "no jalv window within 20 s"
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
for _ in $(seq 100); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2> /dev/null && fail "jalv still running 10 s after being asked to quit"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "jalv exit status $status"

echo "jalv: plug-in on JACK, its editor shown ($geometry, brightness $brightness), closed cleanly; screenshot $shot"
