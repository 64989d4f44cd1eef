#!/usr/bin/env bash
# The battle runner's ranked matches and replay sharing, two processes through a gravnor-service on
# loopback with the demo's board definitions, each side the game headless with an account and data
# home of its own: the host hana and the guest goro play one ranked match (--ranked); both leave
# with exit 0 and the same match digest; both players' entries are on the three boards the rankings
# show (read from the service's database), the winner's monthly entry has its replay attached and
# the winner said "match 1 replay shared"; the loser downloads the replay at rank 1 of the monthly
# board with --download-replay, byte for byte the winner's recording of the match, and
# --play-replay of it gives the match's digest. The entries without a replay (rank 2) or without an
# entry (rank 3) and an unknown board are refused with exit 1, naming board and rank, and write no
# file. Every wait lasts as long as the sides still get on (two_process_lib.sh). Everything the
# script starts is killed when it ends, however it ends.
#
# Usage: online_ranked_test.sh SERVICE_PROGRAM BATTLE_RUN_PROGRAM BOARD_DEFINITIONS
set -u

readonly SERVICE=$1
readonly RUNNER=$2
readonly BOARDS=$3
# The agreed frames to play: fewer than a match takes, so that one match is played.
readonly FRAMES=600

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"
readonly RUN="$WORK/ranked"
mkdir -p "$RUN"

# The service with the demo's boards, on a free loopback port.
start_service ranked --defs "$BOARDS"

# runner ACCOUNT ARGUMENTS...: the battle runner on the account's own data home, in the foreground.
runner() {
  local account=$1
  shift
  mkdir -p "$RUN/$account-home"
  XDG_DATA_HOME="$RUN/$account-home" GRAVNOR_ACCOUNT="$account" "$RUNNER" "$@"
}

# start_side ACCOUNT ROLE SEED: one side of the ranked room "arena", its first match's replay kept in
# RUN/ACCOUNT.replay, its output in RUN/ACCOUNT.out and .err; sets SIDE_PID.
start_side() {
  local account=$1 role=$2 seed=$3
  runner "$account" --online "$role" --service "127.0.0.1:$PORT" --room arena --ranked --frames "$FRAMES" \
    --input "random:$seed" --record-replay "$RUN/$account.replay" >"$RUN/$account.out" 2>"$RUN/$account.err" &
  SIDE_PID=$!
  STARTED+=("$SIDE_PID")
}

# ---- One ranked match: both sides end well and agree on it. ----
start_side hana host 11
HOST=$SIDE_PID
wait_line ranked "$RUN/hana.out" "created arena"
start_side goro guest 22
GUEST=$SIDE_PID
finish_side ranked goro "$GUEST" 0
finish_side ranked hana "$HOST" 0
digest=$(sed -n 's/^match 1 digest //p' "$RUN/hana.out")
[ -n "$digest" ] || fail "no match was fought"
[ "$(grep '^match 1 digest' "$RUN/goro.out")" = "match 1 digest $digest" ] || fail "the sides' match digests differ"
grep -q '^match 2 ' "$RUN/hana.out" && fail "more than one match was played"

# The winner shared the match's replay; the loser was offered nothing.
winner="" loser=""
for pair in "hana goro" "goro hana"; do
  set -- $pair
  if grep -q '^match 1 replay' "$RUN/$1.out"; then
    [ -z "$winner" ] || fail "both sides were offered to share the replay"
    winner=$1 loser=$2
  fi
done
[ -n "$winner" ] || fail "neither side was offered to share the match's replay (a draw?)"
grep -qx 'match 1 replay shared' "$RUN/$winner.out" ||
  fail "the winner $winner did not share the replay: $(grep '^match 1 replay' "$RUN/$winner.out")"
echo "$winner won the ranked match and shared its replay"

# ---- The boards: both players on each board the rankings show, the winner's replay attached. ----
monthly=$(python3 - "$RUN/records.db" "$winner" "$loser" <<'PY'
import sqlite3, sys
db, winner, loser = sqlite3.connect(sys.argv[1]), sys.argv[2], sys.argv[3]
monthly = [name for (name,) in db.execute("SELECT name FROM boards WHERE name LIKE 'Total Monthly Wins_%'")]
if len(monthly) != 1:
    sys.exit(f"the service has {len(monthly)} monthly boards, not one: {monthly}")
for board in ("Player Rank", "Total Wins", monthly[0]):
    rows = {name: (score, file) for name, score, file in db.execute(
        "SELECT accounts.name, entries.score, entries.file FROM entries JOIN boards ON entries.board = boards.id "
        "JOIN accounts ON entries.user = accounts.id WHERE boards.name = ?", (board,))}
    for player in (winner, loser):
        if player not in rows:
            sys.exit(f"{player} has no entry on the board {board!r}: {rows}")
    if board == monthly[0]:
        # A file of -1 is none.
        if rows[winner][1] == -1 or rows[loser][1] != -1:
            sys.exit(f"the monthly board's replays are not the winner's alone: {rows}")
        if rows[winner][0] <= rows[loser][0]:
            sys.exit(f"the winner does not lead the monthly board: {rows}")
print(monthly[0])
PY
) || fail "the boards: $monthly"

# ---- The downloads: the shared replay at rank 1 is the winner's recording and plays back alike. ----
runner "$loser" --download-replay 1 --board "$monthly" "$RUN/downloaded.replay" --service "127.0.0.1:$PORT" \
  >"$RUN/download.out" 2>"$RUN/download.err" || fail "the download of rank 1 failed"
grep -qx "downloaded rank 1 on the board \"$monthly\" to $RUN/downloaded.replay" "$RUN/download.out" ||
  fail "the download did not say what it wrote"
cmp -s "$RUN/downloaded.replay" "$RUN/$winner.replay" ||
  fail "the downloaded replay differs from the winner's recording: $(cmp "$RUN/downloaded.replay" "$RUN/$winner.replay")"
"$RUNNER" --play-replay "$RUN/downloaded.replay" >"$RUN/playback.out" 2>"$RUN/playback.err" ||
  fail "the downloaded replay did not play back"
grep -qx "digest $digest" "$RUN/playback.out" ||
  fail "the downloaded replay played back with another digest than the match's $digest"

# Refused downloads: no replay on the loser's row, no entry past the two, no such board; no file.
for refused in "2|$monthly|no replay at rank 2 on the board \"$monthly\"" \
               "3|$monthly|no entry at rank 3 on the board \"$monthly\"" \
               "1|Best Losers|no board named \"Best Losers\""; do
  IFS='|' read -r rank board said <<<"$refused"
  code=0
  runner "$loser" --download-replay "$rank" --board "$board" "$RUN/refused.replay" --service "127.0.0.1:$PORT" \
    >"$RUN/refused.out" 2>"$RUN/refused.err" || code=$?
  [ "$code" -eq 1 ] || fail "rank $rank of $board: exit $code, not 1"
  grep -qF "$said" "$RUN/refused.err" || fail "rank $rank of $board: not said ($said): $(cat "$RUN/refused.err")"
  [ -e "$RUN/refused.replay" ] && fail "rank $rank of $board: a file was written"
done

echo "ranked match on the boards; $winner's shared replay downloaded alike and played back with digest $digest"
