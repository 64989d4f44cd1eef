// The match session: the peer-to-peer session between the local player and the one other member
// of the current room. It carries every packet of online play on channel 0: the guest's ticket and
// the battle's seed, the room-member and player-data blocks, the delay probes that time the way to
// the owners of found rooms, and the input lockstep (each frame's local word sent with the seven
// before it; a frame is played only when both players' words are present).
//
// It owns the packet pump: a thread that drains incoming packets as they arrive (it sleeps until
// the online client has one), and a hook at the frame's end (render thread) that runs the online
// client's callbacks and drains once more. Every online callback of the game runs there. The two
// never pump at once (the pump guard), and what a received packet changes of the render thread's
// world (the game's seed, the search results' round-trip times) is applied by the hook, on the
// render thread.
//
// Side 0 of the lockstep is the room's owner, side 1 the guest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>

#include "base/thread.h"
#include "core/renderer.h"
#include "online/peer_packets.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct AuthChecked;
struct SessionRequested;
}  // namespace shim::online

namespace application {

class SteamVoiceChat;

// Input delay in frames from a round-trip time in milliseconds: the frames a word needs to come
// back, at least 1.
int InputDelayFromRtt(int32_t rttMs);
// The net level of a round-trip time: 0 (up to 50 ms) to 3 (134 ms and more). Level 4 stands for
// a level not measured yet in room records.
int NetLevelFromRtt(uint32_t rttMs);

// What the session dropped, by reason; each drop also counts in `received`.
struct PeerPacketCounts {
    uint64_t received = 0;
    uint64_t fromStranger = 0;  // a room packet whose sender is not the room's peer
    uint64_t malformed = 0;     // no code, or shorter than its code's size
    uint64_t oversized = 0;     // longer than kPeerPacketMax: dropped unread
    uint64_t unknownCode = 0;
    uint64_t voice = 0;    // voice packets the voice chat did not take
    uint64_t refused = 0;  // breaks the rules of its code (a probe, a reply, a ticket, a block)
};

// The lockstep as the battle and the tools see it.
struct LockstepView {
    uint8_t syncState = 0;
    int32_t readFrame = 0;
    int32_t writeFrame = 0;
    int32_t delay = 0;
    int32_t roundTripMs = 0;
    bool stall = false;
    uint64_t agreedPair = 0;
};

class OnlineSteamMatch final : public RendererHook, public vorlin::VrThread::Runnable {
public:
    // Told after each timed probe reply (flag 0); the room search reads the round-trip table then.
    class EventCallback {
    public:
        virtual ~EventCallback() = default;
        virtual void OnDelayMeasured(int flag) = 0;
    };

    // What a session needs beside its client and renderer.
    struct Setup {
        // Whether the pump thread runs; without it only the frame hook pumps (the test hub has no
        // threads).
        bool pumpThread = true;
        // Seeds the game's random generators; null: SeedGameRandom.
        std::function<void(uint32_t seed)> seedGameRandom;
    };

    enum SyncState : uint8_t { kSyncIdle = 0, kSyncStarted = 1, kSyncRunning = 2 };

    static constexpr int kChannel = kPeerChannel;
    // The lockstep's sides: the room's owner plays side 0, the guest side 1.
    static constexpr int kOwnerSide = 0;
    static constexpr int kGuestSide = 1;
    static constexpr int kProbeEntries = 10;
    static constexpr int kRingFrames = 64;
    // Input delay at reset, and the most it may grow to. A side writes at most delay + 2 frames
    // past its read frame, and its peer, whose words it has read, is at most as far behind it: so
    // that every own word the peer has not played is still in the ring (and every word a request's
    // history carries is its frame's), the two leads together stay within the ring's frames.
    static constexpr int32_t kInitialDelay = 8;
    static constexpr int32_t kMaxDelay = kRingFrames / 2 - 2;
    static constexpr float kInitialExtraDelay = 0.5f;
    // Played frames take this off the extra delay.
    static constexpr float kExtraDelayDecay = 0.001f;
    // Written frames between pings, and the round-trip time a lost ping stands for.
    static constexpr int32_t kPingInterval = 60;
    static constexpr int32_t kLostPingRttMs = 1001;
    // The pump thread drains the channel as packets come, waking at least this often to see
    // whether the client still runs; while the render thread holds the pump guard it waits
    // kPumpSleepMs before it tries again.
    static constexpr uint64_t kPumpWaitLimitMs = 50;
    static constexpr uint64_t kPumpSleepMs = 1;
    static constexpr int kPumpThreadPriorityDelta = -10;
    // Warnings about strangers' packets are said at most this often, with the client's warning
    // severity.
    static constexpr uint64_t kWarningIntervalMs = 1000;
    static constexpr int kWarningSeverity = 1;

    // The game's session: the process's online client, the renderer's frame-end list, a pump thread;
    // made on first use and kept to the end of the process.
    static OnlineSteamMatch& Instance();

    // Attaches the frame hook to the renderer's frame-end list, which must outlive the session.
    OnlineSteamMatch(shim::online::Client& client, Renderer& renderer, Setup setup);
    OnlineSteamMatch(shim::online::Client& client, Renderer& renderer);
    ~OnlineSteamMatch() override;

    // ---- The room and the peer --------------------------------------------------------------

    // The room's lobby: set by the room code when it creates or enters one; reset keeps it.
    void SetLobbyId(shim::online::OnlineId lobby) { lobby_.store(lobby, std::memory_order_release); }
    shim::online::OnlineId LobbyId() const { return lobby_.load(std::memory_order_acquire); }
    // The first member of the lobby who is not the local player; 0 when there is none.
    shim::online::OnlineId GetPeer() const;
    bool IsLobbyOwner() const;

    // Starts the pump; the guest then sends its ticket (made once, then sent again unchanged) with
    // a new seed, which it takes at once. The owner waits for the guest's ticket.
    void ConnectSession(shim::online::OnlineId peer);
    // Cancels the sent ticket, ends the check of the user's ticket, closes the connection with
    // the user and resets.
    void EndSession(shim::online::OnlineId peer);
    // Leaves the stored lobby (which stays stored).
    void LeaveLobby();
    // The peer's authentication is settled (owner: its ticket passed; guest: accepted).
    bool IsPeerConnected() const;

    // ---- Data blocks --------------------------------------------------------------------------

    // Queues the local block and names where the peer's block of the same kind goes: a block is
    // sent once both sides are connected and the peer said it is ready to receive. A peer's block
    // that came early is kept and copied as soon as its destination is named.
    void SendRoomMemberInfo(std::span<const std::byte, kRoomMemberBytes> record,
                            std::span<std::byte, kRoomMemberBytes> destination);
    void SendGamePlayerData(std::span<const std::byte, kGamePlayerDataBytes> block,
                            std::span<std::byte, kGamePlayerDataBytes> destination);
    // A queued block was sent (until reset or cleared).
    bool IsPendingSent() const;
    void ClearPendingSent();
    // The peer said it is ready to receive (until reset).
    bool IsPeerReady() const;
    // No block of the peer's is awaited.
    bool IsDestinationEmpty() const;
    // Sent, ready and received: the exchange is complete, and the received block is in place.
    bool IsExchangeComplete() const;

    // ---- Delay probes -------------------------------------------------------------------------

    // Sends a warm-up (timed false) or timed probe with its index (0..9) to a user.
    void SendDelayProbe(bool timed, int index, shim::online::OnlineId target);
    // The warm-up replies to wait for before the timed pass (answered from 0).
    void ExpectProbeReplies(int count);
    void ResetDelayProbes();
    bool IsProbePassActive() const;
    // The round-trip time of a probe index in milliseconds; 0 until measured.
    uint64_t RoundTripMs(int index) const;
    // The room search's callback, or null.
    void SetEventCallback(EventCallback* callback);

    // ---- Input lockstep -------------------------------------------------------------------------

    // Idle → started (the battle waits); the owner sends the start, the guest answers it.
    void StartGameSync();
    // Back to idle: no stall, the ring cleared.
    void StopGameSync();
    // One frame of the lockstep with the local player's word (render thread, input polling).
    void StepLockstep(uint32_t localWord);
    uint8_t GetSyncState() const;
    bool IsGameSync() const { return GetSyncState() == kSyncRunning; }
    // The frame waits for the peer's word.
    bool IsStalled() const;
    // Side 0's word in the low 32 bits, side 1's in the high.
    uint64_t AgreedPair() const;
    LockstepView Lockstep() const;

    // ---- Life -----------------------------------------------------------------------------------

    // Back to the state of a fresh session (the lobby stays): the ticket cancelled, the check of
    // the peer's ticket ended, blocks and probes forgotten, the lockstep idle, the pump thread
    // stopped (waiting for a pass under way).
    void Reset();
    // The application's shutdown: stops the pump thread, leaves the lobby, stops the lockstep and
    // ends the session with the peer.
    void Shutdown();

    PeerPacketCounts Counts() const;
    // Voice chat with the room's peer, which rides on this session.
    SteamVoiceChat& VoiceChat();

    // Frame end: the client's callbacks, then the packets that came; other events are ignored.
    void OnRendererEvent(uint32_t event) override;
    // The pump thread's body.
    uint32_t Run(vorlin::VrThread& thread) override;

private:
    struct Ring;
    struct PeerView;
    struct ProbeSent;
    struct ProbeEntry;
    struct HeldBlock;
    using Handler = void (OnlineSteamMatch::*)(std::span<const std::byte> packet, shim::online::OnlineId sender,
                                               const PeerView& view);
    struct HandlerEntry {
        PeerPacketCode code;
        Handler handler;
    };
    static const HandlerEntry kHandlers[];

    using Guard = std::lock_guard<std::recursive_mutex>;

    // ---- Pumping (pump guard held) ----
    void StartPump();
    void StopPump();
    void PumpPackets();
    void ReceivePacket(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void ApplyReceived();
    PeerView CurrentPeerView() const;
    void WarnStranger(shim::online::OnlineId sender, uint32_t code);
    bool Send(shim::online::OnlineId to, const PeerPacketBytes& packet);
    bool SendToPeer(const PeerPacketBytes& packet);

    // ---- Handlers (pump guard held) ----
    void OnAuthTicket(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnAuthAccepted(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnReadyToReceive(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnBlock(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnVoice(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnStartGameSync(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnFrameInput(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnSyncRequest(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnDelayProbe(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnDelayProbeReply(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnPing(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);
    void OnPong(std::span<const std::byte> packet, shim::online::OnlineId sender, const PeerView& view);

    // ---- Client callbacks (render thread, inside the hook) ----
    void OnSessionRequested(const shim::online::SessionRequested& event);
    void OnAuthChecked(const shim::online::AuthChecked& event);

    // ---- Steps shared by the operations ----
    void QueueBlock(PeerPacketCode code, std::span<const std::byte> block, std::span<std::byte> destination);
    void SendReady();
    void FlushPendingBlock();
    void TakeHeldBlock();
    void StartTimedPass();
    void ReleaseAuth();
    void ApplySeed(uint32_t seed);
    void StoreWords(const FrameWordsPacket& packet, int side);
    static FrameWordsPacket WordsOf(const Ring& ring, int32_t frame, int side);
    FrameWordsPacket OwnWords(int32_t frame, int side) const;
    void AnswerSyncRequest(const Ring& ring, int side, int32_t readFrame, int32_t writeFrame, int32_t asked,
                           shim::online::OnlineId to);
    void KeepFinishedWords();
    void ClearLockstep();
    uint64_t StopwatchMs() const;
    void RestartStopwatch();

    shim::online::Client& client_;
    Renderer& renderer_;
    Setup setup_;
    shim::online::SubscriptionId sessionRequested_ = 0;
    shim::online::SubscriptionId authChecked_ = 0;

    std::atomic<shim::online::OnlineId> lobby_{0};

    // The pump guard: the pump thread takes it when free, the render thread waits for it.
    mutable std::recursive_mutex pumpGuard_;
    vorlin::VrThread pumpThread_;
    std::atomic<bool> keepRunning_{false};
    std::stop_source pumpStop_;  // wakes the pump thread's wait when it is stopped

    // Everything below is touched under the pump guard.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace application
