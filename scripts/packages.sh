# Debian 12 packages, sourced by the entry scripts. The first list is what
# building the plug-in and the renderer needs; the second adds what the tests,
# benchmarks and tools need, so a user's install stays small; the third what
# building and checking the Debian package adds (scripts/build-deb.sh).
build_packages=(
    build-essential cmake ninja-build pkg-config ccache
    dpkg-dev xz-utils debian-archive-keyring   # apt-get source and dpkg-source for JUCE and Highway
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libgl-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libjack-jackd2-dev                                 # the standalone app's JACK support
    libebur128-dev                                     # tavik-render's loudness figures
)
test_packages=(
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev ladspa-sdk
    xvfb xauth x11-apps x11-utils imagemagick librsvg2-bin
    liblilv-dev lilv-utils sordi jalv jackd2 xdotool   # the LV2 and standalone tests
    parallel                                           # the renderer's batch test
    acl                                                # setfacl and getfacl: a replaced file keeps its ACL
    ardour python3                                     # sessions saved and reopened in Ardour itself
)
package_packages=(debhelper lintian devscripts)   # devscripts: hardening-check

# missing_packages NAME...: prints those of NAME... that are not installed.
missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || echo "$p"
    done
}

# install_packages NAME...: installs them with apt-get, through sudo unless root.
# Another apt or dpkg at work (an unattended upgrade, a second set-up) holds
# their locks: each step waits up to apt_lock_wait seconds for them, rather
# than failing. apt-get update takes no timeout for its lists lock, so it is
# tried again while the lock is held.
apt_lock_wait=600
install_packages() {
    local sudo="" waited=0 err
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    err="$(mktemp)"
    until $sudo apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" update -qq 2> "$err"; do
        if ! grep -q "Could not get lock" "$err" || ((waited >= apt_lock_wait)); then
            cat "$err" >&2; rm -f "$err"; return 1
        fi
        ((waited == 0)) && echo "apt-get update: waiting for another apt to finish (up to $apt_lock_wait s)" >&2
        sleep 5; waited=$((waited + 5))
    done
    cat "$err" >&2; rm -f "$err"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" \
        install -y -qq --no-install-recommends "$@"
}
