// Voice chat with the room's peer: the local microphone's voice, as the online client captures and
// compresses it, goes to the peer in voice packets (702) on the match session's channel; keep-alive
// packets (701) hold the connection while nobody talks; the peer's voice is decoded into the voice
// playback. The scripts switch it on and off ("ActivateVoiceChat", "DeactivateVoiceChat") and the
// room screen asks who is talking.
//
// Times are whole seconds of a clock that counts from the chat's making and moves once a frame
// (the online client's monotonic clock: the hub's virtual clock under test).
//
// Threads: activation, deactivation, the frame step and the talking questions run on the render
// thread; packets are taken where the match session pumps them (its pump thread or the render
// thread). One lock keeps the chat's state, and the playback its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "online/voice_playback.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct SessionFailed;
struct SessionRequested;
}  // namespace shim::online

namespace application {

struct RoomOptions;

// What the voice chat did, for tools: voice packets sent and heard, keep-alives sent, and voice
// packets (701 or 702) refused: from another user than the peer, of a bad length, or with no peer.
struct VoiceCounts {
    uint64_t sent = 0;
    uint64_t heard = 0;
    uint64_t keepAlives = 0;
    uint64_t dropped = 0;
};

class SteamVoiceChat {
public:
    // The severity of the chat's warnings through the client, as the match session's.
    static constexpr int kWarningSeverity = 1;
    // A room whose "voice_chat" setting is this forbids voice.
    static constexpr int32_t kRoomVoiceOff = 1;
    // While nobody talks a keep-alive goes to the peer once this many seconds have passed since
    // the last packet sent, that is every eleven seconds.
    static constexpr uint64_t kKeepAliveSeconds = 10;
    // A side counts as talking until this many seconds after the second of its last voice packet.
    static constexpr uint64_t kTalkingSeconds = 2;
    // Decoded voice of one packet fits one second of playback.
    static constexpr uint32_t kDecodedBytesMax = VoicePlayback::kBytesPerSecond;

    explicit SteamVoiceChat(shim::online::Client& client);
    ~SteamVoiceChat();
    SteamVoiceChat(const SteamVoiceChat&) = delete;
    SteamVoiceChat& operator=(const SteamVoiceChat&) = delete;

    // Starts recording and playback with the peer, unless the room's settings forbid voice (false).
    // Already recording: true, and nothing changes. No sound output or no microphone: false, with
    // one warning, and nothing runs.
    bool Activate(shim::online::OnlineId peer, const RoomOptions& room);
    // Closes the session with the peer, stops recording and closes the playback; nothing when not
    // recording.
    void Deactivate();
    // At every frame's end, before the callbacks: the voice captured goes to the peer, the
    // keep-alive, the playback's update, then the clock moves.
    void Step();
    // A voice packet (its code, 701 or 702, leads it) from `sender`; `roomPeer` is the room's peer
    // as the match session sees it. False: refused (counted as dropped).
    bool TakePacket(std::span<const std::byte> packet, shim::online::OnlineId sender, shim::online::OnlineId roomPeer);
    // A voice packet the match session refused before it came here (its sender is not the room's
    // peer): counted as dropped.
    void CountRefused();

    // Local: the microphone's voice was sent within the last two seconds; otherwise the peer's
    // voice was heard within them, with the connection to the peer sound.
    bool IsTalking(bool local) const;
    // Recording with this user as the peer: ending the match session then keeps the connection.
    bool IsRunningWith(shim::online::OnlineId user) const;
    VoiceCounts Counts() const;
    VoicePlayback& Playback() { return playback_; }

private:
    void OnSessionRequested(const shim::online::SessionRequested& event);
    void OnSessionFailed(const shim::online::SessionFailed& event);
    void SendVoice(std::span<const std::byte> voice);
    void KeepAlive();
    static bool HasVoiceLength(std::span<const std::byte> packet);
    void HearVoice(std::span<const std::byte> packet);
    void ForgetPeerTimes();
    uint64_t Second() const { return clockMs_ / 1000; }

    shim::online::Client& client_;
    shim::online::SubscriptionId sessionRequested_ = 0;
    shim::online::SubscriptionId sessionFailed_ = 0;

    mutable std::mutex mutex_;
    // The last error the connection to the peer reported; 0 when none.
    uint8_t connectionError_ = 0;
    uint64_t lastHeard_ = 0;  // seconds; 0: none
    uint64_t lastSent_ = 0;   // a voice packet or a keep-alive; 0: none
    bool keepAliveArmed_ = false;
    shim::online::OnlineId peer_ = 0;  // 0 when voice is off
    VoicePlayback playback_;
    uint64_t startMs_ = 0;  // the client's clock when the chat was made
    uint64_t clockMs_ = 0;  // since startMs_, as of the last frame
    shim::online::OnlineId localId_ = 0;
    bool recording_ = false;
    uint64_t lastVoiceSent_ = 0;  // seconds; 0: none
    VoiceCounts counts_;
};

}  // namespace application
