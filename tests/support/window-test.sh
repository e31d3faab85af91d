# Shared by the shell tests that run a real program in a window under Xvfb.
# Sourced by them: gives a scratch home, a JACK server on the dummy driver and
# the program's window, and stops whatever is left on exit. The sourcing
# script defines `fail MESSAGE` and sets `pid` to the program it started.

home="$(mktemp -d)"
pid=""
jack_pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2> /dev/null || true
    [[ -n "$jack_pid" ]] && kill "$jack_pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

# start_jack NAME: a JACK server called NAME on the dummy driver, made the default.
start_jack() {
    export JACK_DEFAULT_SERVER="$1"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
    jack_pid=$!
    jack_wait -w -t 10 -s "$JACK_DEFAULT_SERVER" > /dev/null || fail "the JACK server did not start"
}

# find_window WHAT: prints the id of $pid's visible "Ostrawerk Tavik" window,
# waiting up to 20 s; WHAT names the program in failures.
find_window() {
    local wid="" attempt
    for attempt in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || fail "$1 exited before showing a window"
        wid="$(xdotool search --onlyvisible --pid "$pid" --name "Ostrawerk Tavik" 2> /dev/null | head -n 1 || true)"
        [[ -n "$wid" ]] && { echo "$wid"; return 0; }
        sleep 0.2
    done
    fail "$1: no window within 20 s"
}

# expect_clean_exit WHAT: $pid ends within 10 s with status 0.
expect_clean_exit() {
    local attempt status=0
    for attempt in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "$1 still running 10 s after being asked to quit"
    wait "$pid" || status=$?
    pid=""
    [[ $status -eq 0 ]] || fail "$1 exit status $status"
}
