// The match session's insides, shared by its session and lockstep halves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "online/online_steam_match.h"
#include "online/steam_voice_chat.h"

namespace application {

// Who the room holds right now, looked up once per pump pass.
struct OnlineSteamMatch::PeerView {
    shim::online::OnlineId self = 0;
    shim::online::OnlineId peer = 0;
    bool owner = false;
};

// A probe sent in the current pass: its reply is taken once, from its target.
struct OnlineSteamMatch::ProbeSent {
    shim::online::OnlineId target = 0;
    int32_t timed = 0;
    bool awaiting = false;
};

// A warm-up reply's fields, kept for the timed pass.
struct OnlineSteamMatch::ProbeEntry {
    shim::online::OnlineId requester = 0;
    shim::online::OnlineId target = 0;
    int32_t index = 0;
};

// A peer's block that came before its destination was named.
struct OnlineSteamMatch::HeldBlock {
    std::vector<std::byte> payload;
};

// The last frames' words of both sides, by frame & 63; a stamp equal to frame f says the word
// beside it is that side's word of f.
struct OnlineSteamMatch::Ring {
    struct Entry {
        std::array<uint32_t, 2> word{};
        std::array<int32_t, 2> stamp{-1, -1};
    };
    std::array<Entry, kRingFrames> entries{};

    Entry& At(int32_t frame) { return entries[static_cast<size_t>(frame) & (kRingFrames - 1)]; }
    const Entry& At(int32_t frame) const { return entries[static_cast<size_t>(frame) & (kRingFrames - 1)]; }
    void Clear() { entries.fill({}); }
};

struct OnlineSteamMatch::State {
    explicit State(shim::online::Client& client) : voiceChat(client) {}

    // The session with the peer: cleared by reset.
    struct Session {
        bool peerConnected = false;
        bool ticketSent = false;
        uint32_t receivedTicketLength = 0;
        std::array<std::byte, kAuthTicketBytes> receivedTicket{};
        uint32_t ownTicketLength = 0;
        std::array<std::byte, kAuthTicketBytes> ownTicket{};
        shim::online::TicketHandle ownTicketHandle = 0;
        // The user whose ticket the owner has the service check, and the seed its ticket carried,
        // taken once the check answers OK.
        shim::online::OnlineId checkedUser = 0;
        std::optional<uint32_t> seedAwaitingCheck;
        // A guest's ticket read by the pump, to be checked by the hook.
        std::optional<AuthTicketPacket> ticketToCheck;
        shim::online::OnlineId ticketSender = 0;

        // Blocks.
        std::optional<PeerPacketBytes> pendingBlock;
        std::span<std::byte> destination;
        PeerPacketCode destinationCode = PeerPacketCode::kRoomMemberInfo;
        std::optional<HeldBlock> heldMemberInfo;
        std::optional<HeldBlock> heldPlayerData;
        bool readySent = false;
        bool pendingSent = false;
        bool peerReady = false;
    };

    // Delay probes and the stopwatch: reset clears only the reply counts.
    struct Probes {
        int expectedReplies = 0;
        int answeredReplies = 0;
        std::array<ProbeEntry, kProbeEntries> entries{};
        std::array<ProbeSent, kProbeEntries> sent{};
        bool passActive = false;
        std::array<uint64_t, kProbeEntries> roundTrip{};
        uint64_t stopwatchStartMs = 0;
        int delaysToTell = 0;  // timed replies the render thread has not told the callback about
        EventCallback* eventCallback = nullptr;
    };

    // The lockstep: reset restores these values.
    struct Lockstep {
        int32_t roundTripMs = 0;
        int32_t lastPingFrame = 0;
        int32_t nextPingFrame = 0;
        int32_t delay = kInitialDelay;
        float extraDelay = kInitialExtraDelay;
        bool earlyHandshake = false;
        uint8_t syncState = kSyncIdle;
        std::array<uint32_t, 2> pair{};
        int32_t readFrame = 0;
        int32_t writeFrame = 0;
        bool stall = false;
        Ring ring;
        // The side this player plays and the peer it plays with, taken when the lockstep starts
        // (the peer again from its start packet) and kept until it stops: every step writes the
        // local word on one side and sends to one user, and only that user's words are taken.
        int side = 0;
        shim::online::OnlineId peer = 0;
        int PeerSide() const { return 1 - side; }
    };

    // The words this side wrote in its last lockstep, kept when it stops (and through a reset)
    // until the next one starts: the peer may still be short of this side's words of the frames
    // it has yet to play, and asks for them.
    struct Finished {
        Ring ring;
        int side = 0;
        int32_t readFrame = 0;
        int32_t writeFrame = 0;
        shim::online::OnlineId peer = 0;
    };

    Session session;
    SteamVoiceChat voiceChat;
    Probes probes;
    Lockstep lockstep;
    std::optional<Finished> finished;
    // What was dropped, and when a stranger was last warned about.
    PeerPacketCounts counts;
    std::optional<uint64_t> lastWarningMs;
    // The pump's read buffer: nothing longer is read.
    std::array<std::byte, kPeerPacketMax> receiveBuffer{};
};

}  // namespace application
