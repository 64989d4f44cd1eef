// Voice chat with the room's peer: switching it on and off, the frame step that sends the
// microphone's voice and the keep-alives, the voice packets the peer sends, and the connection
// events of the peer's session.
#include "online/steam_voice_chat.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "online/peer_packets.h"
#include "online/room_options.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"

namespace application {
namespace {

static_assert(std::endian::native == std::endian::little, "packet fields are stored as the machine holds them");
static_assert(VoicePlayback::kSampleRate == shim::online::kVoiceSampleRate, "voice plays at the rate it is decoded");
static_assert(kVoiceBytesMax == shim::online::kVoiceFrameMax, "a voice frame fits one packet");

using shim::online::OnlineId;
using shim::online::SendMode;
using shim::online::VoiceStatus;

constexpr size_t kLengthAt = 4;
// The connection error after which keep-alives still go out: a timeout.
constexpr auto kTimeoutError = static_cast<uint8_t>(shim::online::SessionError::timeout);

uint32_t ReadWord(std::span<const std::byte> packet, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, packet.data() + at, sizeof value);
    return value;
}

// How the packets of a code travel.
SendMode ModeOf(PeerPacketCode code) { return FindPeerPacketKind(static_cast<uint32_t>(code))->mode; }

void PutWord(std::span<std::byte> packet, size_t at, uint32_t value) {
    std::memcpy(packet.data() + at, &value, sizeof value);
}

}  // namespace

SteamVoiceChat::SteamVoiceChat(shim::online::Client& client) : client_(client), startMs_(client.monotonic_ms()) {
    sessionRequested_ = client_.subscribe<shim::online::SessionRequested>(
        [this](const shim::online::SessionRequested& event) { OnSessionRequested(event); });
    sessionFailed_ = client_.subscribe<shim::online::SessionFailed>(
        [this](const shim::online::SessionFailed& event) { OnSessionFailed(event); });
}

SteamVoiceChat::~SteamVoiceChat() {
    Deactivate();
    client_.unsubscribe(sessionRequested_);
    client_.unsubscribe(sessionFailed_);
}

// ---- On and off -----------------------------------------------------------------------------------

bool SteamVoiceChat::Activate(OnlineId peer, const RoomOptions& room) {
    if (room.voice == kRoomVoiceOff) return false;
    std::lock_guard lock(mutex_);
    if (recording_) return true;
    const int32_t volume =
        VoicePlayback::VolumeFromSetting(OwnerSetting::Instance().GetVolume(OwnerSetting::Volume::kVoiceChat));
    const snd::Result opened = playback_.Open(volume);
    if (opened != snd::Result::ok) {
        client_.warn(kWarningSeverity, std::string("voice chat: the peer's voice cannot be played (sound output: ") +
                                           snd::result_name(opened) + "), so voice stays off");
        return false;
    }
    localId_ = client_.self_id();
    // Without a microphone the client has said so.
    if (!client_.start_voice()) {
        playback_.Release();
        return false;
    }
    recording_ = true;
    if (peer != localId_) {
        if (peer_ == 0) ForgetPeerTimes();
        keepAliveArmed_ = true;
    }
    peer_ = peer;
    return true;
}

void SteamVoiceChat::Deactivate() {
    std::lock_guard lock(mutex_);
    if (!recording_) return;
    if (peer_ != 0) client_.close_session(peer_);
    peer_ = 0;
    ForgetPeerTimes();
    client_.stop_voice();
    playback_.Release();
    recording_ = false;
}

// The keep-alive is disarmed and the connection's error and times forgotten.
void SteamVoiceChat::ForgetPeerTimes() {
    keepAliveArmed_ = false;
    connectionError_ = 0;
    lastHeard_ = 0;
    lastSent_ = 0;
}

// ---- The frame step ------------------------------------------------------------------------------

void SteamVoiceChat::Step() {
    std::lock_guard lock(mutex_);
    if (recording_) {
        uint32_t available = 0;
        std::array<std::byte, kVoiceBytesMax> voice;
        uint32_t written = 0;
        if (client_.voice_available(available) == VoiceStatus::ok && available > 0 &&
            client_.take_voice(voice, written) == VoiceStatus::ok && written > 0) {
            SendVoice(std::span(voice.data(), written));
            lastVoiceSent_ = Second();
        }
        KeepAlive();
        playback_.Update();
    }
    clockMs_ = client_.monotonic_ms() - startMs_;
}

// A 702 to the peer, while the connection to it is sound.
void SteamVoiceChat::SendVoice(std::span<const std::byte> voice) {
    if (peer_ == 0 || connectionError_ != 0) return;
    std::array<std::byte, kVoiceHeaderBytes + kVoiceBytesMax> packet;
    PutWord(packet, 0, static_cast<uint32_t>(PeerPacketCode::kVoiceData));
    PutWord(packet, kLengthAt, static_cast<uint32_t>(voice.size()));
    std::memcpy(packet.data() + kVoiceHeaderBytes, voice.data(), voice.size());
    const std::span<const std::byte> bytes(packet.data(), kVoiceHeaderBytes + voice.size());
    if (client_.send_packet(peer_, bytes, ModeOf(PeerPacketCode::kVoiceData), kPeerChannel)) ++counts_.sent;
    lastSent_ = Second();
}

// A 701 once kKeepAliveSeconds have passed since the last packet to the peer, unless the
// connection failed for another reason than a timeout. Disarmed, it forgets the connection's
// state instead.
void SteamVoiceChat::KeepAlive() {
    if (peer_ == 0) return;
    if (!keepAliveArmed_) {
        ForgetPeerTimes();
        return;
    }
    if (connectionError_ != 0 && connectionError_ != kTimeoutError) return;
    if (lastSent_ + kKeepAliveSeconds >= Second()) return;
    const PeerPacketBytes packet = EncodeCodeOnly(PeerPacketCode::kVoiceKeepAlive);
    if (client_.send_packet(peer_, packet.View(), ModeOf(PeerPacketCode::kVoiceKeepAlive), kPeerChannel))
        ++counts_.keepAlives;
    lastSent_ = Second();
}

// ---- Receiving -----------------------------------------------------------------------------------

bool SteamVoiceChat::TakePacket(std::span<const std::byte> packet, OnlineId sender, OnlineId roomPeer) {
    std::lock_guard lock(mutex_);
    const std::optional<uint32_t> code = PeerPacketCodeOf(packet);
    const bool voice = code == static_cast<uint32_t>(PeerPacketCode::kVoiceData);
    const bool fromPeer = peer_ != 0 && sender == peer_ && sender == roomPeer;
    if (!code || !fromPeer || (voice && !HasVoiceLength(packet))) {
        ++counts_.dropped;
        return false;
    }
    connectionError_ = 0;
    if (voice) HearVoice(packet);
    return true;
}

void SteamVoiceChat::CountRefused() {
    std::lock_guard lock(mutex_);
    ++counts_.dropped;
}

// A 702's length is at most kVoiceBytesMax and its voice lies inside the packet.
bool SteamVoiceChat::HasVoiceLength(std::span<const std::byte> packet) {
    if (packet.size() < kVoiceHeaderBytes) return false;
    const uint32_t length = ReadWord(packet, kLengthAt);
    return length <= kVoiceBytesMax && length <= packet.size() - kVoiceHeaderBytes;
}

// The peer's voice, decoded into the playback; voice that does not decode is dropped.
void SteamVoiceChat::HearVoice(std::span<const std::byte> packet) {
    lastHeard_ = Second();
    ++counts_.heard;
    const std::span<const std::byte> voice = packet.subspan(kVoiceHeaderBytes, ReadWord(packet, kLengthAt));
    std::array<std::byte, kDecodedBytesMax> pcm;
    uint32_t written = 0;
    if (shim::online::decode_voice(voice, pcm, written, shim::online::kVoiceSampleRate) != VoiceStatus::ok) return;
    playback_.Queue(std::span(pcm.data(), written));
}

// Only the peer's session is heard: its request is accepted and its failure kept.
void SteamVoiceChat::OnSessionRequested(const shim::online::SessionRequested& event) {
    std::lock_guard lock(mutex_);
    if (peer_ == 0 || event.from != peer_) return;
    connectionError_ = 0;
    client_.accept_session(event.from);
}

void SteamVoiceChat::OnSessionFailed(const shim::online::SessionFailed& event) {
    std::lock_guard lock(mutex_);
    if (peer_ == 0 || event.peer != peer_) return;
    connectionError_ = static_cast<uint8_t>(event.error);
}

// ---- Questions -----------------------------------------------------------------------------------

bool SteamVoiceChat::IsTalking(bool local) const {
    std::lock_guard lock(mutex_);
    const uint64_t now = Second();
    if (local) return lastVoiceSent_ != 0 && now < lastVoiceSent_ + kTalkingSeconds;
    return peer_ != 0 && connectionError_ == 0 && lastHeard_ != 0 && now < lastHeard_ + kTalkingSeconds;
}

bool SteamVoiceChat::IsRunningWith(OnlineId user) const {
    std::lock_guard lock(mutex_);
    return recording_ && peer_ != 0 && peer_ == user;
}

VoiceCounts SteamVoiceChat::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace application
