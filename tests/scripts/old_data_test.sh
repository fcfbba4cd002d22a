#!/usr/bin/env bash
# move_old_data (scripts/old_data.sh) in a temporary folder: an older install's data.db in the
# program folder moves into the default data folder only, and is named whenever it stays.
# Usage: old_data_test.sh SCRIPTS_FOLDER
set -uo pipefail
source "$1/old_data.sh"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() {
    printf 'FAIL [%s]: %s\n' "$CASE" "$*" >&2
    FAILED=1
}

# scripts/run's own takes a client lock; here it notes which folder it was asked for.
HELD_LOG="$WORK/held"
hold_folder() { printf '%s\n' "$1" >>"$HELD_LOG"; }

# A fresh program folder with an older install's files, a default and a given data folder.
fresh() {
    rm -rf "$WORK/case" "$HELD_LOG"
    mkdir -p "$WORK/case/program" "$WORK/case/default" "$WORK/case/demo"
    PROGRAM="$WORK/case/program"
    DEFAULT="$WORK/case/default"
    DEMO="$WORK/case/demo"
    : >"$HELD_LOG"
}
old_install() {
    printf 'real tasks' >"$PROGRAM/data.db"
    printf 'real log' >"$PROGRAM/data.db-wal"
    printf '[SoftName]\nName=VantorelClient\n' >"$PROGRAM/Config.ini"
}
content() { cat "$1" 2>/dev/null || printf '<none>'; }
expect_file() {  # path, content
    [[ "$(content "$1")" == "$2" ]] || fail "$1 holds '$(content "$1")', expected '$2'"
}
expect_none() {  # folder: no user data in it
    local name
    for name in data.db data.db-wal data.db-shm data.db-journal Config.ini; do
        [[ ! -e "$1/$name" ]] || fail "$1/$name exists"
    done
}
expect_said() {  # text the messages must contain
    grep -qF -- "$1" "$WORK/said" || fail "not said: '$1' in: $(cat "$WORK/said")"
}
run_move() {  # data folder
    move_old_data "$PROGRAM" "$1" "$DEFAULT" 2>"$WORK/said"
    [[ $? -eq 0 ]] || fail "move_old_data failed"
}

CASE="a given data folder (the demo) gets none of it"
fresh
old_install
run_move "$DEMO"
expect_none "$DEMO"
expect_file "$PROGRAM/data.db" 'real tasks'
expect_file "$PROGRAM/data.db-wal" 'real log'
expect_said "stays in $PROGRAM"
expect_said "VANTOREL_DATA_DIR, $DEMO, gets none of it"
expect_said "It moves into the default data folder, $DEFAULT"
[[ ! -s "$HELD_LOG" ]] || fail "the program folder was held: $(cat "$HELD_LOG")"

CASE="a given data folder while the default one has data"
fresh
old_install
printf 'default tasks' >"$DEFAULT/data.db"
run_move "$DEMO"
expect_none "$DEMO"
expect_file "$DEFAULT/data.db" 'default tasks'
expect_file "$PROGRAM/data.db" 'real tasks'
expect_said "stays in $PROGRAM"
expect_said "The default data folder $DEFAULT has a data.db of its own"

CASE="the default data folder takes it once, a stale log of its own removed"
fresh
old_install
printf 'stale log' >"$DEFAULT/data.db-wal"
printf 'stale shm' >"$DEFAULT/data.db-shm"
run_move "$DEFAULT"
expect_file "$DEFAULT/data.db" 'real tasks'
expect_file "$DEFAULT/data.db-wal" 'real log'
expect_file "$DEFAULT/Config.ini" "$(printf '[SoftName]\nName=VantorelClient\n')"
[[ ! -e "$DEFAULT/data.db-shm" ]] || fail "the stale shared memory of another database stayed"
[[ ! -e "$DEFAULT/.moving" ]] || fail "the staging folder stayed"
expect_none "$PROGRAM"
expect_said "moved the data of $PROGRAM"
[[ "$(cat "$HELD_LOG")" == "$PROGRAM" ]] || fail "the program folder was not held before the move"

CASE="the default data folder named another way (a link to it) takes it too"
fresh
old_install
ln -s "$DEFAULT" "$WORK/case/link"
run_move "$WORK/case/link"
expect_file "$DEFAULT/data.db" 'real tasks'
expect_none "$PROGRAM"

CASE="a data.db put back after the move is named, not moved over the one in use"
fresh
printf 'moved tasks' >"$DEFAULT/data.db"
old_install
run_move "$DEFAULT"
expect_file "$DEFAULT/data.db" 'moved tasks'
expect_file "$PROGRAM/data.db" 'real tasks'
expect_file "$PROGRAM/data.db-wal" 'real log'
expect_said "$PROGRAM/data.db is not used: the data folder $DEFAULT has a data.db of its"
[[ ! -s "$HELD_LOG" ]] || fail "the program folder was held: $(cat "$HELD_LOG")"

CASE="nothing in the program folder: nothing said"
fresh
run_move "$DEMO"
run_move "$DEFAULT"
[[ ! -s "$WORK/said" ]] || fail "said: $(cat "$WORK/said")"
expect_none "$DEFAULT"

CASE="the program folder as the data folder: its data stays where it is"
fresh
old_install
run_move "$PROGRAM"
expect_file "$PROGRAM/data.db" 'real tasks'
[[ ! -s "$WORK/said" ]] || fail "said: $(cat "$WORK/said")"

exit "$FAILED"
