#!/usr/bin/env bash
# The data an older install kept beside the program (build/client/shell/), for scripts/run (and
# its test, tests/scripts/old_data_test.sh). Sourced; defines functions only.

# The files the client keeps in its data folder (the updater's list of user data, but the lock,
# which belongs to the folder it is in).
OLD_DATA_FILES=(data.db data.db-journal data.db-wal data.db-shm Config.ini Error.txt Error.txt.1)

# Each argument a line on stderr, as scripts/run says things.
old_data_say() { printf 'scripts/run: %s\n' "$@" >&2; }

# move_old_data PROGRAM_FOLDER DATA_FOLDER DEFAULT_DATA_FOLDER
# Moves an older install's data from PROGRAM_FOLDER into DATA_FOLDER once: only when DATA_FOLDER
# is the default data folder and has no data.db yet. A folder given in VANTOREL_DATA_DIR (a demo
# against the fake exchange, a second account) never takes over the user's tasks and account
# link. A data.db left in PROGRAM_FOLDER is named on stderr with both folders, never ignored.
# The caller holds DATA_FOLDER's client lock; before a move its hold_folder takes PROGRAM_FOLDER's.
# Copied first and renamed into place with data.db last, so that an interrupted move leaves the
# old folder whole and is simply done again at the next start.
move_old_data() {
    local program="$1" data="$2" default="$3"
    [[ -e "$program/data.db" ]] || return 0
    # A data folder that is the program folder itself has nothing to move.
    [[ "$program" -ef "$data" ]] && return 0
    if [[ "$data" != "$default" && ! "$data" -ef "$default" ]]; then
        old_data_say "an older install's data (data.db) stays in $program:" \
            "the data folder given in VANTOREL_DATA_DIR, $data, gets none of it."
        if [[ -e "$default/data.db" ]]; then
            old_data_say "The default data folder $default has a data.db of its own: move or remove" \
                "the older one yourself (with its -wal, -shm and -journal files)."
        else
            old_data_say "It moves into the default data folder, $default, at the next scripts/run" \
                "without VANTOREL_DATA_DIR."
        fi
        return 0
    fi
    if [[ -e "$data/data.db" ]]; then
        old_data_say "$program/data.db is not used: the data folder $data has a data.db of its" \
            "own, which the client opens. Move or remove the older one yourself (with its -wal, -shm" \
            "and -journal files)."
        return 0
    fi
    hold_folder "$program"
    local staging="$data/.moving" name
    rm -rf "$staging"
    mkdir "$staging"
    # A log or journal without its data.db belongs to no database: it must not meet the moved one.
    rm -f "$data/data.db-journal" "$data/data.db-wal" "$data/data.db-shm"
    local moved=()
    for name in "${OLD_DATA_FILES[@]}"; do
        [[ -e "$program/$name" ]] || continue
        cp -p "$program/$name" "$staging/$name"
        moved+=("$name")
    done
    sync "$staging" "${moved[@]/#/$staging/}"
    for name in "${moved[@]}"; do
        [[ "$name" == data.db ]] || mv -f "$staging/$name" "$data/$name"
    done
    mv "$staging/data.db" "$data/data.db"
    sync "$data"
    rmdir "$staging"
    for name in "${moved[@]}"; do rm -f "$program/$name"; done
    old_data_say "moved the data of $program (${moved[*]}) to $data"
}
