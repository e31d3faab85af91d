#!/usr/bin/env bash
# The values Debian's LV2 reference host, jalv (its GTK front end with generic
# controls), learns from the plug-in: jalv asks with patch:Get when it starts,
# and its controls show what the plug-in answers. On a JACK server with the
# dummy driver, jalv -d prints the traffic; every parameter must be reported,
# at its default for a fresh instance (the bundle's own lv2:default) and at the
# preset's values when jalv starts from a saved preset state (as tavik-render
# reports them for the VST3).
# usage: jalv-values.sh LV2_BUNDLE PLUGIN_URI TAVIK_RENDER   (needs DISPLAY: scripts/with-xvfb.sh)
set -euo pipefail
bundle="$1"
uri="$2"
render="$3"
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display (the test script runs under Xvfb)"; exit 77; }
for tool in jackd jack_wait jalv.gtk3 sordi; do
    command -v "$tool" > /dev/null || { echo "needs $tool (scripts/setup.sh installs it)"; exit 77; }
done

source "$(dirname "${BASH_SOURCE[0]}")/../../support/window-test.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0

export HOME="$home" LV2_PATH="$(dirname "$bundle")"
start_jack "tavik-jalv-values-$$"

# Every parameter's expected value, "id value" per line.
sordi "$bundle/dsp.ttl" 2> /dev/null \
    | sed -n "s|^<$uri:\([A-Za-z]*\)> <http://lv2plug.in/ns/lv2core#default> \"\([^\"]*\)\".*|\1 \2|p" \
    | sort > "$home/defaults"
(( $(wc -l < "$home/defaults") >= 15 )) || fail "the bundle's description gives $(wc -l < "$home/defaults") defaults"

preset="Drum Bus Punch"
"$render" --preset "$preset" --no-loudness --report "$home/report.json" --demo "$home/demo.wav" > /dev/null \
    || fail "tavik-render could not render the preset"
tr -d '\r' < "$home/report.json" \
    | sed -n '/"settings": {/,/}/ s/^ *"\([A-Za-z]*\)": \([-0-9.e]*\),\{0,1\}$/\1 \2/p' | sort > "$home/preset"
cmp -s <(cut -d' ' -f1 "$home/preset") <(cut -d' ' -f1 "$home/defaults") \
    || fail "tavik-render's settings and the bundle's parameters differ: $(paste -d' ' "$home/preset" "$home/defaults")"
# The bundle's preset as a state file of its own, the form jalv -l loads.
index="$(sed -n "/rdfs:label \"$preset\"/{n;s/.*:Program> \"\([0-9]*\)\".*/\1/p}" "$bundle/manifest.ttl")"
[[ -n "$index" ]] || fail "no preset \"$preset\" in the bundle's manifest"
cat > "$home/preset.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<> a pset:Preset ;
    lv2:appliesTo <$uri> ;
    state:state [ <$uri:Program> "$index"^^xsd:int ] .
TTL

# name | jalv's extra arguments | expected values
cases=(
    "a fresh instance||defaults"
    "started from the preset \"$preset\"|-l $home/preset.ttl|preset"
)
for row in "${cases[@]}"; do
    IFS='|' read -r what args expected <<< "$row"
    log="$home/jalv.log"
    # shellcheck disable=SC2086 # the extra arguments, split as given
    jalv.gtk3 -g -d $args "$uri" > "$log" 2>&1 < /dev/null &
    pid=$!
    for _ in $(seq 100); do
        grep -q "a patch:Get" "$log" && (( $(grep -c "a patch:Set" "$log") >= $(wc -l < "$home/defaults") )) && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    sleep 0.5 # the answer to the last request
    kill -INT "$pid"
    expect_clean_exit jalv

    # The last value reported for each parameter, "id value".
    awk -v prefix="<$uri:" '
        /a patch:Set/ { inSet = 1; next }
        inSet && index($0, "patch:property " prefix) { id = substr($0, index($0, prefix) + length(prefix)); sub(/>.*/, "", id) }
        inSet && /patch:value/ { v = $0; sub(/^[^"]*"/, "", v); sub(/".*/, "", v); last[id] = v; inSet = 0 }
        END { for (id in last) print id, last[id] }' "$log" | sort > "$home/reported"

    if ! grep -q "a patch:Get" "$log"; then
        echo "FAIL: $what: jalv sent no patch:Get"; failures=$((failures + 1)); continue
    fi
    if ! cmp -s <(cut -d' ' -f1 "$home/reported") <(cut -d' ' -f1 "$home/$expected"); then
        reported="$(cut -d' ' -f1 "$home/reported" | tr '\n' ' ')"
        echo "FAIL: $what: reported ${reported:-nothing} instead of every parameter"
        failures=$((failures + 1)); continue
    fi
    mismatches="$(join "$home/reported" "$home/$expected" | awk '{ d = $2 - $3; if (d < 0) d = -d; if (d > 1e-4 * (1 + ($3 < 0 ? -$3 : $3))) print $1 "=" $2 " (expected " $3 ")" }')"
    if [[ -n "$mismatches" ]]; then
        echo "FAIL: $what: $mismatches"; failures=$((failures + 1)); continue
    fi
    echo "ok: jalv, $what: every parameter reported at its value ($(tr '\n' ' ' < "$home/reported" | sed 's/ $//'))"
done
((failures == 0))
