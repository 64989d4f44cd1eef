#!/usr/bin/env bash
# The battle runner's online match mode, two processes through a gravnor-service on loopback, each
# with an account and data home of its own, each the game headless playing its online flow:
#   lockstep  over a service that loses 5 % of the unreliable packets and holds every relayed one
#             0 to 100 ms, a host and a guest on differently seeded random input play match after
#             match until 10,000 agreed frames, one of them stopped now and then for up to 3 s as a
#             starved process is (pause_sides.sh): both exit 0, their checksum files agree line by
#             line over the frames both played ("desyncs D of N frames"), so do their match
#             digests, each match's replays of both sides are the same bytes, and the first match's
#             replay plays back with that match's digest.
#             Both talk on voice chat meanwhile (--voice, a tone the test writes in the microphone's
#             place, the sound on SDL's disk driver): each hears the other's voice.
#   kill      the service killed mid-match: both sides exit 3 within a bound, saying what was lost.
# Every wait lasts as long as the sides still get on: their agreed frames are their progress lines
# (two_process_lib.sh). Everything the script starts is killed when it ends, however it ends.
#
# Usage: online_match_test.sh SERVICE_PROGRAM BATTLE_RUN_PROGRAM
set -u

readonly SERVICE=$1
readonly RUNNER=$2
# The agreed frames to play, and the service's faults (loss per mille, delay, jitter, seed).
readonly FRAMES=10000
readonly FAULTS=50,0,100,17
# The most closing-fade frames one side may play past the other after the last round.
readonly TAIL_FRAMES=120
# The seed of the lockstep run's pauses.
readonly PAUSE_SEED=90
# The agreed frames the kill run's match plays before the service goes.
readonly KILL_AFTER=300

# The run whose sides talk on voice chat, and the tone they say: seconds of a sine at a pitch and
# an amplitude (of 32767) well over the capture's silence gate.
readonly VOICE_RUN=lockstep
readonly TONE_SECONDS=3 TONE_HZ=440 TONE_AMPLITUDE=12000

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"
SIDE_PID=""

# The tone as the voice source takes it: a WAV file, mono, 16-bit, 11,025 Hz.
readonly TONE="$WORK/tone.wav"
python3 - "$TONE" "$TONE_SECONDS" "$TONE_HZ" "$TONE_AMPLITUDE" <<'PY' || fail "the tone was not written"
import math, struct, sys, wave
path, seconds, pitch, amplitude = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rate = 11025
with wave.open(path, "wb") as tone:
    tone.setnchannels(1)
    tone.setsampwidth(2)
    tone.setframerate(rate)
    tone.writeframes(b"".join(struct.pack("<h", round(amplitude * math.sin(2 * math.pi * pitch * n / rate)))
                              for n in range(rate * seconds)))
PY

# start_side RUN ACCOUNT ROLE SEED [OPTIONS...]: one side in the room "arena" with a data home and
# an account of its own, its checksums in RUN/ACCOUNT.sum; its output in RUN/ACCOUNT.out and .err;
# sets SIDE_PID. In the voice run the side talks: --voice, the tone in the microphone's place and
# its sound written by SDL's disk driver to RUN/ACCOUNT.audio.
start_side() {
  local dir="$WORK/$1" account=$2 role=$3 seed=$4 voice=()
  [ "$1" = "$VOICE_RUN" ] && voice=(--voice)
  shift 4
  mkdir -p "$dir/$account-home"
  XDG_DATA_HOME="$dir/$account-home" GRAVNOR_ACCOUNT="$account" \
    GRAVNOR_VOICE_SOURCE="$TONE" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/$account.audio" \
    "$RUNNER" --online "$role" --service "127.0.0.1:$PORT" --room arena --input "random:$seed" \
    --checksums "$dir/$account.sum" "${voice[@]}" "$@" >"$dir/$account.out" 2>"$dir/$account.err" &
  SIDE_PID=$!
  STARTED+=("$SIDE_PID")
}

# pair RUN FRAMES [SERVICE OPTIONS...]: the service, the host hana (seed 11) and, once its room is
# there, the guest goro (seed 22), each keeping its matches' replays (RUN/ACCOUNT.replay, then
# .2, .3, ...); sets HOST and GUEST.
pair() {
  local run=$1 frames=$2
  shift 2
  start_service "$run" "$@"
  start_side "$run" hana host 11 --frames "$frames" --record-replay "$WORK/$run/hana.replay"
  HOST=$SIDE_PID
  wait_line "$run" "$WORK/$run/hana.out" "created arena"
  start_side "$run" goro guest 22 --frames "$frames" --record-replay "$WORK/$run/goro.replay"
  GUEST=$SIDE_PID
}

# ---- Lockstep: 10,000 agreed frames over faults, the same on both sides. ----
pair lockstep "$FRAMES" --faults "$FAULTS"
bash "$(dirname "${BASH_SOURCE[0]}")/pause_sides.sh" "$PAUSE_SEED" "$HOST" "$GUEST" 2>"$WORK/lockstep/pauses.err" &
PAUSER=$!
STARTED+=("$PAUSER")
finish_side lockstep goro "$GUEST" 0
finish_side lockstep hana "$HOST" 0
kill -TERM "$SERVICE_PID" "$PAUSER"
wait "$PAUSER"
grep -q "faults" "$WORK/lockstep/service.err" || fail "lockstep: the service did not say its faults are on"
# The side that ends its last game first ends the other's lockstep with it: the other may have
# played fewer frames of the closing fade after the last round, never more than TAIL_FRAMES fewer.
# The frames both played are compared.
host_sum="$WORK/lockstep/hana.sum" guest_sum="$WORK/lockstep/goro.sum"
host_frames=$(wc -l <"$host_sum") guest_frames=$(wc -l <"$guest_sum")
frames=$((host_frames < guest_frames ? host_frames : guest_frames))
tail_frames=$((host_frames + guest_frames - 2 * frames))
[ "$tail_frames" -le "$TAIL_FRAMES" ] ||
  fail "lockstep: the host has $host_frames agreed frames, the guest $guest_frames"
desyncs=$(diff <(head -n "$frames" "$host_sum") <(head -n "$frames" "$guest_sum") | grep -c '^<')
echo "desyncs $desyncs of $frames frames; hana $(grep '^stalled' "$WORK/lockstep/hana.out"), goro $(grep '^stalled' "$WORK/lockstep/goro.out")"
[ "$desyncs" -eq 0 ] || fail "lockstep: $desyncs agreed frames differ, the first: $(cmp "$host_sum" "$guest_sum")"
[ "$frames" -ge "$FRAMES" ] || fail "lockstep: only $frames agreed frames, not $FRAMES"
for side in "hana $host_frames" "goro $guest_frames"; do
  set -- $side
  grep -Eqx "frames $2 digest [0-9a-f]{16}" "$WORK/lockstep/$1.out" ||
    fail "lockstep: $1 did not end with its $2 frames and their digest"
done
diff <(grep '^match ' "$WORK/lockstep/hana.out") <(grep '^match ' "$WORK/lockstep/goro.out") >/dev/null ||
  fail "lockstep: the sides' match digests differ"
grep -q '^match 1 digest' "$WORK/lockstep/hana.out" || fail "lockstep: no match was fought"
matches=$(grep -c '^match [0-9]* digest' "$WORK/lockstep/hana.out")
for match in $(seq 1 "$matches"); do
  suffix=$([ "$match" -eq 1 ] || echo ".$match")
  [ -s "$WORK/lockstep/hana.replay$suffix" ] || fail "lockstep: the host kept no replay of match $match"
  cmp -s "$WORK/lockstep/hana.replay$suffix" "$WORK/lockstep/goro.replay$suffix" ||
    fail "lockstep: the sides' replays of match $match differ"
done
"$RUNNER" --play-replay "$WORK/lockstep/hana.replay" >"$WORK/lockstep/playback.out" 2>"$WORK/lockstep/playback.err" ||
  fail "lockstep: the first match's replay did not play back"
first=$(sed -n 's/^match 1 digest //p' "$WORK/lockstep/hana.out")
grep -qx "digest $first" "$WORK/lockstep/playback.out" ||
  fail "lockstep: the first match's replay played back with another digest than the match's $first"
# Voice chat: each side heard the other's voice, its sound on the audio device (the disk driver's
# file, removed at once: it grows by the output's rate).
for account in hana goro; do
  counts=$(grep -Ex "voice sent [0-9]+ heard [0-9]+ keepalives [0-9]+ dropped [0-9]+" "$WORK/lockstep/$account.out") ||
    fail "lockstep: $account said no voice counts"
  echo "$account: $counts"
  set -- $counts
  [ "$5" -gt 0 ] || fail "lockstep: $account heard no voice"
  [ -s "$WORK/lockstep/$account.audio" ] || fail "lockstep: $account played no sound on the audio device"
  rm -f "$WORK/lockstep/$account.audio"
done

# ---- Kill: the service goes mid-match; both sides say so and exit 3. ----
pair kill 100000
# played ACCOUNT: the side has played KILL_AFTER agreed frames.
played() { [ "$(cat "$WORK/kill/$1.sum" 2>/dev/null | wc -l)" -ge "$KILL_AFTER" ]; }
for account in hana goro; do
  await kill "$KILL_AFTER agreed frames of $account" played "$account"
done
kill -KILL "$SERVICE_PID"
finish_side kill hana "$HOST" 3
finish_side kill goro "$GUEST" 3
for account in hana goro; do
  grep -Eq "lost" "$WORK/kill/$account.err" || fail "kill: $account did not say what was lost"
done

echo "$frames agreed frames and $matches matches alike over faults ($FAULTS) and pauses ($(tail -n 1 "$WORK/lockstep/pauses.err")), voice heard both ways; both sides lost the killed service"
