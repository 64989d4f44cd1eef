// The input lockstep: each frame the local word is stamped with its frame, kept in the ring and
// sent with the seven before it; a frame is played only when both sides' words of it are there.
// The local word is played a few frames late (the input delay, from the ping's round-trip time
// and the renderer's frame-skip estimate), so that the peer's words are usually there in time.
// A missing word stalls the frame: the pair reads (0, 0) and this side asks for the frame again.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/debug_log.h"
#include "online/online_steam_match_local.h"

namespace application {
namespace {

using shim::online::OnlineId;

// The frame time the delay is counted in, as the single-precision value it always was.
constexpr float kFrameTimeMs = 33.334f;
constexpr double kRttSlackMs = 10.0;
// Net levels: the frames a round trip takes (at least kNetLevelMinFrames), plus the frames every
// game waits anyway, against each level's limit.
constexpr double kNetLevelFramesPerMs = 0.05994;
constexpr float kNetLevelMinFrames = 2.0f;
constexpr int32_t kNetLevelBaseFrames = 4;
constexpr int32_t kNetLevelLimits[] = {7, 9, 12};

}  // namespace

int InputDelayFromRtt(int32_t rttMs) {
    const auto frames = static_cast<float>((rttMs + kRttSlackMs) / static_cast<double>(kFrameTimeMs));
    return static_cast<int>(std::ceil(frames));
}

int NetLevelFromRtt(uint32_t rttMs) {
    const float frames = std::max(kNetLevelMinFrames, std::ceil(static_cast<float>(rttMs * kNetLevelFramesPerMs)));
    const float waited = frames + static_cast<float>(kNetLevelBaseFrames);
    constexpr float kLargest = static_cast<float>(std::numeric_limits<int32_t>::max());
    vorlin::DebugLog(vorlin::kLogOnline)
            .
            operator<<("RTT time to delay frame")
            .WriteHexUnsigned(rttMs)
            .WriteHex(static_cast<int32_t>(std::min(waited, kLargest)))
        << "\n";
    for (int level = 0; level < static_cast<int>(std::size(kNetLevelLimits)); ++level) {
        if (waited <= static_cast<float>(kNetLevelLimits[level])) return level;
    }
    return static_cast<int>(std::size(kNetLevelLimits));
}

// ---- Starting and stopping ------------------------------------------------------------------------

void OnlineSteamMatch::StartGameSync() {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncIdle) return;
    lockstep.syncState = kSyncStarted;
    lockstep.stall = true;
    lockstep.readFrame = lockstep.writeFrame = 0;
    lockstep.pair = {};
    // Words of an earlier game must not pass for this one's.
    lockstep.ring.Clear();
    state_->finished.reset();
    const PeerView view = CurrentPeerView();
    lockstep.side = view.owner ? kOwnerSide : kGuestSide;
    lockstep.peer = view.peer;
    if (view.owner) {
        Send(lockstep.peer, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
    } else if (lockstep.earlyHandshake) {
        lockstep.earlyHandshake = false;
        lockstep.syncState = kSyncRunning;
        Send(lockstep.peer, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
    }
}

void OnlineSteamMatch::StopGameSync() {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState == kSyncIdle) return;
    KeepFinishedWords();
    lockstep.syncState = kSyncIdle;
    lockstep.stall = false;
    lockstep.ring.Clear();
}

void OnlineSteamMatch::ClearLockstep() {
    KeepFinishedWords();
    state_->lockstep = {};
}

// A running lockstep that stops keeps this side's words: the side that ends its match first has
// played frames whose words the peer may still lack.
void OnlineSteamMatch::KeepFinishedWords() {
    const State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning) return;
    state_->finished = State::Finished{.ring = lockstep.ring,
                                       .side = lockstep.side,
                                       .readFrame = lockstep.readFrame,
                                       .writeFrame = lockstep.writeFrame,
                                       .peer = lockstep.peer};
}

// ---- One frame -----------------------------------------------------------------------------------------

void OnlineSteamMatch::StepLockstep(uint32_t localWord) {
    Guard guard(pumpGuard_);
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning) return;
    const int side = lockstep.side;
    const int32_t w0 = lockstep.writeFrame;
    if (w0 == 0) lockstep.nextPingFrame = lockstep.lastPingFrame = 0;

    // The delay: the frames a word needs to come back, and the frames the renderer skips.
    lockstep.extraDelay = std::max(lockstep.extraDelay, renderer_.GetSkipCount());
    lockstep.delay = std::min(
        InputDelayFromRtt(lockstep.roundTripMs) + static_cast<int32_t>(std::ceil(lockstep.extraDelay)), kMaxDelay);

    // The local word of this frame is written and sent while the window is open.
    if (w0 - lockstep.readFrame <= lockstep.delay + 1) {
        lockstep.writeFrame = w0 + 1;
        Ring::Entry& entry = lockstep.ring.At(w0);
        entry.word[side] = localWord;
        entry.stamp[side] = w0;
        FrameWordsPacket input = OwnWords(w0, side);
        input.lead = w0 - lockstep.readFrame;
        Send(lockstep.peer, EncodeFrameWords(PeerPacketCode::kFrameInput, input));
    }

    // A ping every kPingInterval written frames; one whose window closed before its pong counts lost.
    const int32_t w = lockstep.writeFrame;
    if (w == lockstep.lastPingFrame || w >= lockstep.nextPingFrame) {
        if (w != 0 && w == lockstep.lastPingFrame) {
            lockstep.roundTripMs = kLostPingRttMs;
            vorlin::DebugLog(vorlin::kLogGeneral) << "!!!PACKET LOST!!!"
                                                  << "\n";
        }
        lockstep.lastPingFrame = w;
        lockstep.nextPingFrame = w + kPingInterval;
        Send(lockstep.peer, EncodePing(PeerPacketCode::kPing, {.frame = w}));
        RestartStopwatch();
    }

    // The read frame is played when both words are there; else it stalls and is asked for again.
    const int32_t r = lockstep.readFrame;
    const Ring::Entry& entry = lockstep.ring.At(r);
    if (entry.stamp[0] == r && entry.stamp[1] == r) {
        lockstep.readFrame = r + 1;
        lockstep.stall = false;
        lockstep.pair = entry.word;
        lockstep.extraDelay = std::max(lockstep.extraDelay - kExtraDelayDecay, 0.0f);
        return;
    }
    vorlin::DebugLog(vorlin::kLogGeneral).operator<<("!!!WAITING FOR SYNC!!! Requesting data for frame:").WriteHex(r)
        << "\n";
    lockstep.stall = true;
    lockstep.pair = {};
    Send(lockstep.peer, EncodeFrameWords(PeerPacketCode::kSyncRequest, OwnWords(r, side)));
}

// A side's words of the frame and the seven before it, newest first; 0 for a negative frame.
FrameWordsPacket OnlineSteamMatch::WordsOf(const Ring& ring, int32_t frame, int side) {
    FrameWordsPacket packet{.frame = frame};
    for (int k = 0; k < kFrameHistory; ++k) {
        const int32_t f = frame - k;
        if (f >= 0) packet.words[static_cast<size_t>(k)] = ring.At(f).word[static_cast<size_t>(side)];
    }
    return packet;
}

FrameWordsPacket OnlineSteamMatch::OwnWords(int32_t frame, int side) const {
    return WordsOf(state_->lockstep.ring, frame, side);
}

// Stores the peer's words of the frames not played yet: the ring holds the 64 frames from the
// read frame on.
void OnlineSteamMatch::StoreWords(const FrameWordsPacket& packet, int side) {
    State::Lockstep& lockstep = state_->lockstep;
    const int32_t read = lockstep.readFrame;
    if (packet.frame < read || packet.frame > read + kRingFrames - 1) return;
    for (int k = kFrameHistory - 1; k >= 0; --k) {
        const int32_t f = packet.frame - k;
        if (f < read) continue;
        Ring::Entry& entry = lockstep.ring.At(f);
        entry.word[static_cast<size_t>(side)] = packet.words[static_cast<size_t>(k)];
        entry.stamp[static_cast<size_t>(side)] = f;
    }
}

// ---- The peer's lockstep packets --------------------------------------------------------------------

// 801: the owner runs once the guest answered; the guest answers the owner's start, or keeps it
// for its own StartGameSync. The user whose start came is the peer the lockstep plays with.
void OnlineSteamMatch::OnStartGameSync(std::span<const std::byte>, OnlineId sender, const PeerView& view) {
    State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState == kSyncStarted) {
        lockstep.peer = sender;
        lockstep.syncState = kSyncRunning;
        if (lockstep.side == kGuestSide) Send(sender, EncodeCodeOnly(PeerPacketCode::kStartGameSync));
        return;
    }
    if (!view.owner) lockstep.earlyHandshake = true;
}

// 802: the peer's words of a frame and the seven before it.
void OnlineSteamMatch::OnFrameInput(std::span<const std::byte> packet, OnlineId sender, const PeerView&) {
    const State::Lockstep& lockstep = state_->lockstep;
    if (lockstep.syncState != kSyncRunning || sender != lockstep.peer) return;
    StoreWords(*DecodeFrameWords(packet), lockstep.PeerSide());
}

// 803: the peer waits for a frame. One this side has not played yet carries the peer's words like
// an 802; for one it has, this side answers with its words. Once this side's lockstep has stopped,
// the words it kept answer the peer it played with, who may still be playing the last frames.
void OnlineSteamMatch::OnSyncRequest(std::span<const std::byte> packet, OnlineId sender, const PeerView&) {
    const State::Lockstep& lockstep = state_->lockstep;
    const FrameWordsPacket request = *DecodeFrameWords(packet);
    if (lockstep.syncState == kSyncRunning) {
        if (sender != lockstep.peer) return;
        if (request.frame > lockstep.readFrame) {
            StoreWords(request, lockstep.PeerSide());
            return;
        }
        AnswerSyncRequest(lockstep.ring, lockstep.side, lockstep.readFrame, lockstep.writeFrame, request.frame, sender);
        return;
    }
    const std::optional<State::Finished>& finished = state_->finished;
    if (lockstep.syncState == kSyncIdle && finished && finished->peer == sender)
        AnswerSyncRequest(finished->ring, finished->side, finished->readFrame, finished->writeFrame, request.frame,
                          sender);
}

// The answer to a request for a frame this side has written: an 802 of the newest frame it wrote,
// at most seven past the asked one, so that its history covers it. A word not written yet is never
// sent.
void OnlineSteamMatch::AnswerSyncRequest(const Ring& ring, int side, int32_t readFrame, int32_t writeFrame,
                                         int32_t asked, OnlineId to) {
    const int32_t answer = std::min(writeFrame - 1, asked + kFrameHistory - 1);
    if (answer < asked || asked < 0) return;
    for (int k = 0; k < kFrameHistory; ++k) {
        const int32_t f = answer - k;
        if (f >= 0 && ring.At(f).stamp[static_cast<size_t>(side)] != f) return;  // gone from the ring
    }
    FrameWordsPacket input = WordsOf(ring, answer, side);
    input.lead = answer - readFrame;
    Send(to, EncodeFrameWords(PeerPacketCode::kFrameInput, input));
}

// 806: answered at once.
void OnlineSteamMatch::OnPing(std::span<const std::byte> packet, OnlineId, const PeerView& view) {
    Send(view.peer, EncodePing(PeerPacketCode::kPong, *DecodePing(packet)));
}

// 807: the pong of the last ping gives the round-trip time.
void OnlineSteamMatch::OnPong(std::span<const std::byte> packet, OnlineId, const PeerView&) {
    State::Lockstep& lockstep = state_->lockstep;
    if (DecodePing(packet)->frame != lockstep.lastPingFrame) return;
    lockstep.roundTripMs = static_cast<int32_t>(std::min<uint64_t>(StopwatchMs(), std::numeric_limits<int32_t>::max()));
    vorlin::DebugLog(vorlin::kLogGeneral).operator<<("**PING**").WriteHex(lockstep.roundTripMs) << "\n";
}

// ---- Reading the lockstep -----------------------------------------------------------------------------

uint8_t OnlineSteamMatch::GetSyncState() const {
    Guard guard(pumpGuard_);
    return state_->lockstep.syncState;
}

bool OnlineSteamMatch::IsStalled() const {
    Guard guard(pumpGuard_);
    return state_->lockstep.stall;
}

uint64_t OnlineSteamMatch::AgreedPair() const {
    Guard guard(pumpGuard_);
    const State::Lockstep& lockstep = state_->lockstep;
    return static_cast<uint64_t>(lockstep.pair[1]) << 32 | lockstep.pair[0];
}

LockstepView OnlineSteamMatch::Lockstep() const {
    Guard guard(pumpGuard_);
    const State::Lockstep& lockstep = state_->lockstep;
    return {.syncState = lockstep.syncState,
            .readFrame = lockstep.readFrame,
            .writeFrame = lockstep.writeFrame,
            .delay = lockstep.delay,
            .roundTripMs = lockstep.roundTripMs,
            .stall = lockstep.stall,
            .agreedPair = static_cast<uint64_t>(lockstep.pair[1]) << 32 | lockstep.pair[0]};
}

}  // namespace application
