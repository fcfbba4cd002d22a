#!/usr/bin/env bash
# Starting the client for scripts/run (and its test, tests/scripts/run_client_test.cpp), with what
# a session without a desktop lacks: a runtime folder of its own (XDG_RUNTIME_DIR) and a virtual
# display (Xvfb). Sourced; defines functions only.
#
# run_client CLIENT [ARGS...]
# Runs CLIENT and ends with its exit status. What was made for it (the runtime folder, the virtual
# display and its folder) is ended after the client has ended, however the run ends:
# - Ctrl-C, SIGTERM to this script or a closed terminal (SIGHUP): the first of them is passed to the
#   client, which closes as its window's close does; later ones are not (a closed terminal sends the
#   hang-up more than once), nor do they cut the clean-up short. The client runs in a session of its
#   own, so the terminal's signals reach it only through this script, once.
# - This script killed outright: the display gets SIGTERM from the kernel as its parent ends, and the
#   client then closes as it does when its display goes.
# With a display and a runtime folder there is nothing to end: the client takes this script's place.

RUN_CLIENT_PID=""
RUN_DISPLAY_PID=""
RUN_DISPLAY_FOLDER=""
RUN_RUNTIME_FOLDER=""
RUN_SIGNAL=""
RUN_TRAPS=0  # termination signals received so far

run_client_say() { printf 'scripts/run: %s\n' "$*" >&2 2>/dev/null || true; }

# The first termination signal is the client's; the client is closing from then on.
run_client_forward() {
    RUN_TRAPS=$((RUN_TRAPS + 1))
    [[ -z "$RUN_SIGNAL" ]] || return 0
    RUN_SIGNAL="$1"
    [[ -z "$RUN_CLIENT_PID" ]] || kill -s "$1" "$RUN_CLIENT_PID" 2>/dev/null
    return 0
}

run_client_clean_up() {
    trap '' HUP INT TERM
    if [[ -n "$RUN_DISPLAY_PID" ]]; then
        kill "$RUN_DISPLAY_PID" 2>/dev/null
        wait "$RUN_DISPLAY_PID" 2>/dev/null
        RUN_DISPLAY_PID=""
    fi
    [[ -z "$RUN_DISPLAY_FOLDER" ]] || rm -rf "$RUN_DISPLAY_FOLDER"
    RUN_DISPLAY_FOLDER=""
    [[ -z "$RUN_RUNTIME_FOLDER" ]] || rm -rf "$RUN_RUNTIME_FOLDER"
    RUN_RUNTIME_FOLDER=""
}

# Starts Xvfb on a display number it finds free, its authority files in a private folder; sets
# DISPLAY and XAUTHORITY for the client. False (having said why) when it did not start.
run_client_start_display() {
    RUN_DISPLAY_FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-display.XXXXXX") || return 1
    local folder="$RUN_DISPLAY_FOLDER" cookie number=""
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server takes every cookie of its file, whatever display it names; the client's file names
    # the display the server found free (-displayfd), once it is known.
    : >"$folder/server.auth"
    : >"$folder/Xauthority"
    xauth -q -f "$folder/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    # A session of its own: the terminal's signals never reach it. Its parent is this script, and it
    # ends with it (setpriv's parent-death signal), also when this script is killed outright.
    setsid setpriv --pdeathsig TERM Xvfb -displayfd 3 -auth "$folder/server.auth" -nolisten tcp \
        -screen 0 1280x800x24 3>"$folder/display" </dev/null >/dev/null 2>"$folder/Xvfb.log" &
    RUN_DISPLAY_PID=$!
    local tries
    for ((tries = 0; tries < 300; ++tries)); do
        number=$({ tr -dc 0-9 <"$folder/display"; } 2>/dev/null)
        [[ -z "$number" ]] || break
        [[ -z "$RUN_SIGNAL" ]] || return 1
        if ! kill -0 "$RUN_DISPLAY_PID" 2>/dev/null; then
            RUN_DISPLAY_PID=""
            break
        fi
        sleep 0.1
    done
    if [[ -z "$number" ]]; then
        run_client_say "the virtual display (Xvfb) did not start:"
        cat "$folder/Xvfb.log" >&2 2>/dev/null
        return 1
    fi
    xauth -q -f "$folder/Xauthority" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
    export DISPLAY=":$number" XAUTHORITY="$folder/Xauthority"
}

run_client() {
    local client="$1"
    shift
    local need_display="" need_runtime=""
    [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] || need_display=1
    [[ -n "${XDG_RUNTIME_DIR:-}" && -d "${XDG_RUNTIME_DIR:-}" ]] || need_runtime=1
    [[ -n "$need_display$need_runtime" ]] || exec "$client" "$@"

    # From here on a failed command does not end the run: the clean-up must run to its end.
    set +e
    trap 'run_client_forward HUP' HUP
    trap 'run_client_forward INT' INT
    trap 'run_client_forward TERM' TERM
    trap run_client_clean_up EXIT
    if [[ -n "$need_runtime" ]]; then
        # Qt's per-user runtime files (the session has none): private to this user, removed at the end.
        RUN_RUNTIME_FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-runtime.XXXXXX") && chmod 700 "$RUN_RUNTIME_FOLDER" &&
            export XDG_RUNTIME_DIR="$RUN_RUNTIME_FOLDER"
    fi
    if [[ -n "$need_display" ]] && ! run_client_start_display; then
        exit 1
    fi
    if [[ -n "$RUN_SIGNAL" ]]; then
        exit 1
    fi
    # setsid runs the client itself (a process started in the background is no group leader).
    setsid "$client" "$@" &
    RUN_CLIENT_PID=$!
    # A signal's trap cuts a wait short (a status above 128): the client is waited for again.
    local status=0 got traps
    while :; do
        traps=$RUN_TRAPS
        wait "$RUN_CLIENT_PID"
        got=$?
        # 127 after a first wait: the client's status was had already (a trap ran just after the
        # wait returned it).
        ((got == 127 && status > 128)) && break
        status=$got
        ((status > 128 && RUN_TRAPS != traps)) || break
    done
    RUN_CLIENT_PID=""
    exit "$status"
}
