#!/usr/bin/env bash
# scripts/install.sh run by root for other users, on scratch users and homes:
# links the user planted (to a folder standing in for /etc) are refused and
# their targets left alone; a home without ~/.local gets folders its user owns;
# accounts that are not people's are refused; the uninstall removes only what
# an install writes, and leaves each home exactly as it was. The install's
# logic alone: TAVIK_INSTALL_PREBUILT points it at a small fake build tree.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
install="$here/scripts/install.sh"
if [[ $(id -u) -ne 0 ]]; then echo "SKIP: creating scratch users needs root"; exit 77; fi
for tool in useradd userdel runuser; do
    command -v "$tool" > /dev/null || { echo "SKIP: no $tool to create scratch users"; exit 77; }
done

scratch="$(mktemp -d /tmp/tavik-install-test.XXXXXX)"
chmod 755 "$scratch"
users=()
cleanup() {
    local u
    for u in "${users[@]}"; do userdel -r "$u" > /dev/null 2>&1 || userdel "$u" > /dev/null 2>&1; done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# new_user [useradd options]: a scratch account with a home under $scratch,
# named in $user.
new_user() {
    user="tvk$$-${#users[@]}"
    useradd -m -d "$scratch/home-$user" -s /bin/bash "$@" "$user" > /dev/null 2>&1 \
        || { echo "SKIP: useradd could not create a scratch user"; exit 77; }
    users+=("$user")
}
home_of() { getent passwd "$1" | cut -d: -f6; }
# Everything under a folder, with owner, group, mode, kind and link target.
listing() { find "$1" -printf '%P %u %g %m %y %l\n' | sort; }

# A fake build tree, laid out as install.sh expects the real one.
source "$here/tests/install/fake-build-tree.sh"
fake="$scratch/build"
fake_build_tree "$fake"
# Root keeps the tree to itself, as a checkout under /root would be.
chmod 700 "$fake"

run_install() { TAVIK_INSTALL_PREBUILT="$fake" "$install" "$@" > "$scratch/out.txt" 2>&1; }

# The standing-in /etc, root's, with a file a user must not get.
etc="$scratch/etc"
mkdir -p "$etc" && echo "root:x:0:0" > "$etc/passwd" && chmod 755 "$etc"

# 1. A link planted in the home: refused, with one line, before anything is
# written; the link's target and the home are as they were.
# link | what it points to
links=(".vst3|$etc" ".lv2|$etc" ".local/bin|$etc" ".local|$etc")
for row in "${links[@]}"; do
    IFS='|' read -r link target <<< "$row"
    new_user
    home="$(home_of "$user")"
    mkdir -p "$home/$(dirname "$link")" && chown -R "$user:" "$home"
    ln -s "$target" "$home/$link" && chown -h "$user:" "$home/$link"
    before_home="$(listing "$home")" before_etc="$(listing "$etc")"
    if run_install --user "$user"; then
        fail "~/$link -> $target: installed"
    elif [[ $(wc -l < "$scratch/out.txt") -ne 1 ]] || ! grep -q "cannot write to $home/$link" "$scratch/out.txt"; then
        fail "~/$link -> $target: not refused in one line: $(cat "$scratch/out.txt")"
    else
        pass "~/$link -> $target refused: $(cat "$scratch/out.txt")"
    fi
    [[ "$(listing "$etc")" == "$before_etc" ]] && pass "~/$link: the link's target is unchanged" || fail "~/$link: the link's target changed"
    [[ "$(listing "$home")" == "$before_home" ]] && pass "~/$link: the home is unchanged" || fail "~/$link: the home changed"
    [[ "$(readlink "$home/$link")" == "$target" ]] || fail "~/$link no longer leads to $target"
done

# 2. Homes the install may write: each file and folder it makes is the user's,
# the licences and the renderer land beside the app, and the uninstall leaves
# the home exactly as it was.
# case | how the home is prepared | how install.sh is called (USER: the user)
homes=(
    "a home with no ~/.local|rm -rf ~/.local|--user USER"
    "~/.vst3 a link to the user's own folder|mkdir ~/mine && ln -s ~/mine ~/.vst3|--user USER"
    "root with sudo's kept HOME|:|HOME"
)
for row in "${homes[@]}"; do
    IFS='|' read -r what prepare call <<< "$row"
    new_user
    home="$(home_of "$user")"
    runuser -u "$user" -- bash -c "cd ~ && ${prepare//\~/$home}"
    before="$(listing "$home")"
    if [[ "$call" == HOME ]]; then HOME="$home" run_install; else run_install ${call//USER/$user}; fi \
        || { fail "$what: the install failed: $(cat "$scratch/out.txt")"; continue; }
    installed=(
        ".vst3/Ostrawerk Tavik.vst3/Contents/x86_64-linux/Ostrawerk Tavik.so"
        ".lv2/Ostrawerk Tavik.lv2/manifest.ttl"
        ".local/bin/ostrawerk-tavik"
        ".local/bin/tavik-render"
        ".local/share/man/man1/ostrawerk-tavik.1"
        ".local/share/man/man1/tavik-render.1"
        ".local/share/bash-completion/completions/tavik-render"
        ".local/share/doc/ostrawerk-tavik/LICENSE"
        ".local/share/doc/ostrawerk-tavik/NOTICE"
        ".local/share/doc/ostrawerk-tavik/LICENSE-Highway.txt"
        ".local/share/doc/ostrawerk-tavik/OFL-VT323.txt"
    )
    for f in "${installed[@]}"; do [[ -f "$home/$f" ]] || fail "$what: no ~/$f"; done
    [[ -x "$home/.local/bin/tavik-render" ]] || fail "$what: ~/.local/bin/tavik-render is not executable"
    others="$(find -P "$home" ! -user "$user" -printf '%P (%u)\n')"
    [[ -z "$others" ]] && pass "$what: everything in the home is $user's" || fail "$what: not $user's: $others"
    run_install --uninstall || fail "$what: the uninstall failed: $(cat "$scratch/out.txt")"
    after="$(listing "$home")"
    [[ "$after" == "$before" ]] && pass "$what: the uninstall left the home as it was" \
        || fail "$what: the home differs after the uninstall: $(diff <(echo "$before") <(echo "$after"))"
done

# 3. Accounts that are not people's, one line each, nothing created.
new_user -s /usr/sbin/nologin
nologin="$user"
new_user -r
system_user="$user"
# account | what the refusal names (any of them, separated by ";")
# nobody's home, /nonexistent, is missing on most machines, but programs run
# as nobody may have made it: then its login shell is what refuses it.
accounts=(
    "nobody|does not exist;no login shell"
    "$nologin|no login shell"
    "$system_user|a system account"
    "tvk-no-such-user|no user"
)
# names_one_of REASON...: the refusal names one of them.
names_one_of() {
    local reason
    for reason in "$@"; do grep -qF -- "$reason" "$scratch/out.txt" && return 0; done
    return 1
}
for row in "${accounts[@]}"; do
    IFS='|' read -r account reasons <<< "$row"
    IFS=';' read -ra reason_list <<< "$reasons"
    before_nonexistent="$(ls -d /nonexistent 2> /dev/null)"
    if run_install --user "$account"; then
        fail "--user $account: installed"
    elif [[ $(wc -l < "$scratch/out.txt") -eq 1 ]] && names_one_of "${reason_list[@]}"; then
        pass "--user $account refused: $(cat "$scratch/out.txt")"
    else
        fail "--user $account: not refused in one line naming '${reasons//;/"' or '"}': $(cat "$scratch/out.txt")"
    fi
    [[ "$(ls -d /nonexistent 2> /dev/null)" == "$before_nonexistent" ]] || fail "--user $account created /nonexistent"
done

# 4. A manifest that names more than an install writes: the uninstall removes
# none of it.
new_user
home="$(home_of "$user")"
mkdir -p "$home/.vst3/Ostrawerk Tavik.vst3" "$home/keep" && echo mine > "$home/keep/file" && chown -R "$user:" "$home"
echo keep > "$etc/Ostrawerk Tavik.vst3"
before_home="$(listing "$home")" before_etc="$(listing "$etc")"
# manifest line (OWNER|PATH, or a bare path as older installs wrote)
planted=(
    "$user|$home/.vst3/Ostrawerk Tavik.vst3/../../keep"
    "$user|$home/.vst3/Ostrawerk Tavik.vst3/.."
    "$user|$home/keep/"
    "$user|$etc/Ostrawerk Tavik.vst3"
    "system|$etc/Ostrawerk Tavik.vst3"
    "$etc/Ostrawerk Tavik.vst3"
    "root|$home/.vst3/Ostrawerk Tavik.vst3/../../../etc"
)
printf '%s\n' "${planted[@]}" > "$fake/.install-manifest"
run_install --uninstall
skipped="$(grep -c "skipped (not ours)" "$scratch/out.txt")"
[[ "$skipped" -eq ${#planted[@]} ]] && pass "every planted manifest line skipped" \
    || fail "$skipped of ${#planted[@]} planted lines skipped: $(cat "$scratch/out.txt")"
[[ "$(listing "$home")" == "$before_home" && "$(listing "$etc")" == "$before_etc" ]] \
    && pass "nothing the planted lines named was removed" || fail "the planted manifest removed something"
rm -f "$fake/.install-manifest"

# 5. Installs for two users and the system (staged under a scratch root)
# recorded in one manifest: each --uninstall with a target removes that
# target's files only; --uninstall alone removes the rest.
new_user
first="$user"
new_user
second="$user"
root="$scratch/root"
mkdir -p "$root/usr/local/bin" "$root/usr/local/lib" "$root/usr/local/share/man"
declare -A place=([first]="$(home_of "$first")" [second]="$(home_of "$second")" [root]="$root")
declare -A empty=() full=()
for what in first second root; do empty[$what]="$(listing "${place[$what]}")"; done
export DESTDIR="$root"
install_all() {
    local call
    for call in "--user $first" "--user $second" "--system"; do
        run_install $call || fail "$call: the install failed: $(cat "$scratch/out.txt")"
    done
}
install_all
for what in first second root; do
    full[$what]="$(listing "${place[$what]}")"
    [[ "${full[$what]}" != "${empty[$what]}" ]] || fail "the install wrote nothing into $what"
done
# uninstall call | first home | second home | scratch root, each empty (as before the installs) or full
uninstalls=(
    "--user $first --uninstall|empty|full|full"
    "--system --uninstall|empty|full|empty"
    "--user $second --uninstall|empty|empty|empty"
)
for row in "${uninstalls[@]}"; do
    IFS='|' read -r call want_first want_second want_root <<< "$row"
    run_install $call || fail "$call failed: $(cat "$scratch/out.txt")"
    declare -A want=([first]="$want_first" [second]="$want_second" [root]="$want_root")
    for what in first second root; do
        actual="$(listing "${place[$what]}")"
        if [[ "${want[$what]}" == empty ]]; then expected="${empty[$what]}"; else expected="${full[$what]}"; fi
        [[ "$actual" == "$expected" ]] && pass "after $call: $what is ${want[$what]}" \
            || fail "after $call: $what is not ${want[$what]}: $(diff <(echo "$expected") <(echo "$actual") | head -n 5)"
    done
done
[[ ! -e "$fake/.install-manifest" ]] && pass "the manifest is gone once every install is removed" \
    || fail "the manifest outlived the installs: $(cat "$fake/.install-manifest")"
# All three again: --uninstall alone removes them all and says so.
install_all
run_install --uninstall || fail "--uninstall failed: $(cat "$scratch/out.txt")"
grep -q "every install recorded" "$scratch/out.txt" && pass "--uninstall alone says it removes every install" \
    || fail "--uninstall alone does not say what it removes: $(head -n 1 "$scratch/out.txt")"
for what in first second root; do
    [[ "$(listing "${place[$what]}")" == "${empty[$what]}" ]] && pass "--uninstall alone emptied $what" \
        || fail "--uninstall alone left something in $what"
done
unset DESTDIR

((failures == 0)) || { echo "$failures failed"; exit 1; }
