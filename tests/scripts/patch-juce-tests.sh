#!/usr/bin/env bash
# The project's patches to the framework, applied by scripts/patch-juce.sh
# (directly, and through fetch-juce.sh as every set-up runs it) to scratch
# copies of the patched file: a pristine tree is patched, a patched one left
# untouched, one that matches neither stops the set-up with one line. The
# pristine file is the build's own, patched one with the patch taken back out,
# so the build's tree must carry the patch. No network.
# usage: patch-juce-tests.sh JUCE_DIR   (the tree the build took)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
juce="$1"
file=modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp
patches=("$here"/scripts/patches/juce-*.patch)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0 count=0
check() { # description condition...
    local what="$1"; shift
    count=$((count + 1))
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

[[ -f "$juce/$file" ]] || { echo "FAIL: no $file in $juce"; exit 1; }
mkdir -p "$scratch/pristine/${file%/*}"
cp "$juce/$file" "$scratch/pristine/$file"
for p in "${patches[@]}"; do
    patch -d "$scratch/pristine" -p1 -R -f -s --no-backup-if-mismatch < "$p" > /dev/null 2>&1 \
        || { echo "FAIL: the build's JUCE tree ($juce) does not carry ${p##*/}"; exit 1; }
done
cmp -s "$scratch/pristine/$file" "$juce/$file" && { echo "FAIL: taking the patches out changed nothing"; exit 1; }

# A tree (or a fake fetched one) holding the file in one of three forms.
make_tree() { # folder pristine|patched|by-hand
    mkdir -p "$1/${file%/*}" "$1/debian"
    : > "$1/debian/changelog"
    case "$2" in
        pristine) cp "$scratch/pristine/$file" "$1/$file" ;;
        patched) cp "$juce/$file" "$1/$file" ;;
        # A line the patch needs as context, as another release might have it.
        by-hand) sed 's/void activate() {}/void activate() { }/' "$scratch/pristine/$file" > "$1/$file" ;;
    esac
    touch -d '2000-01-01' "$1/$file"
}

# description | how it is run | tree | exit code | the file afterwards (patched|unchanged) | lines on stderr
cases=(
    "a pristine tree is patched|direct|pristine|0|patched|0"
    "a patched tree is left as it is, time stamp included|direct|patched|0|unchanged|0"
    "a tree changed by hand is refused, untouched|direct|by-hand|1|unchanged|1"
    "fetch-juce.sh patches the tree it fetched and prints only its path|fetch|pristine|0|patched|0"
    "fetch-juce.sh again leaves it alone|fetch|patched|0|unchanged|0"
    "fetch-juce.sh stops on a tree the patch does not fit|fetch|by-hand|1|unchanged|1"
)
for row in "${cases[@]}"; do
    IFS='|' read -r what how form code after errors <<< "$row"
    checkout="$scratch/checkout"
    rm -rf "$checkout"
    mkdir -p "$checkout"
    cp -a "$here/scripts" "$checkout/"
    tree="$checkout/.deps/juce-8.0.6+ds-2"
    make_tree "$tree" "$form"
    cp -p "$tree/$file" "$scratch/before"
    rc=0
    if [[ "$how" == direct ]]; then
        "$checkout/scripts/patch-juce.sh" "$tree" > "$scratch/out" 2> "$scratch/err" || rc=$?
        expected_out=""
    else
        TAVIK_JUCE_VERSION= "$checkout/scripts/fetch-juce.sh" > "$scratch/out" 2> "$scratch/err" || rc=$?
        expected_out="$([[ "$code" == 0 ]] && echo "$tree" || true)"
    fi
    check "$what: exit code $code" [ "$rc" = "$code" ]
    check "$what: standard output" [ "$(cat "$scratch/out")" = "$expected_out" ]
    check "$what: $errors line(s) on standard error" [ "$(wc -l < "$scratch/err")" = "$errors" ]
    if [[ "$after" == patched ]]; then
        check "$what: the file is the build's patched one" cmp -s "$tree/$file" "$juce/$file"
    else
        check "$what: the file is unchanged" cmp -s "$tree/$file" "$scratch/before"
        check "$what: its time stamp is unchanged" [ "$(stat -c %Y "$tree/$file")" = "$(stat -c %Y "$scratch/before")" ]
    fi
    [[ "$errors" == 1 ]] && check "$what: the reason names the patch" grep -q "juce-.*\.patch" "$scratch/err"
done

# The oldest release the build takes has the same file (the test command's 8.0.4 stage).
archive="$here/../shared/frameworks/juce-8.0.4.tar.xz"
if [[ -f "$archive" ]]; then
    mkdir -p "$scratch/804"
    tar -xJf "$archive" -C "$scratch/804" --strip-components=1 --wildcards "*/$file"
    check "JUCE 8.0.4's file is the pristine one" cmp -s "$scratch/804/$file" "$scratch/pristine/$file"
    check "patch-juce.sh patches JUCE 8.0.4" "$here/scripts/patch-juce.sh" "$scratch/804"
    check "JUCE 8.0.4 patched is the build's file" cmp -s "$scratch/804/$file" "$juce/$file"
else
    echo "skip: JUCE 8.0.4 (no $archive)"
fi

((failures == 0)) || { echo "$failures of $count checks failed"; exit 1; }
echo "all $count checks passed"
