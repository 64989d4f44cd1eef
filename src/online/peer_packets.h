// The packets two players' sessions exchange: their codes, sizes and send modes, and the byte
// layout of each. Every packet starts with its 32-bit code; every field is little-endian; reserved
// bytes are written as zeros and never read. Decoding checks the size against the code's and reads
// nothing past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "shim/online/types.h"

namespace application {

enum class PeerPacketCode : uint32_t {
    kAuthTicket = 601,
    kAuthAccepted = 602,
    kReadyToReceive = 605,
    kRoomMemberInfo = 606,
    kGamePlayerData = 607,
    kVoiceKeepAlive = 701,
    kVoiceData = 702,
    kStartGameSync = 801,
    kFrameInput = 802,
    kSyncRequest = 803,
    kDelayProbe = 804,
    kDelayProbeReply = 805,
    kPing = 806,
    kPong = 807,
};

// The P2P channel every peer packet goes on.
inline constexpr int kPeerChannel = 0;
// The largest packet a session reads; anything longer is dropped unread.
inline constexpr size_t kPeerPacketMax = 3400;
// A code's bytes: every packet is the code then its fields.
inline constexpr size_t kPeerCodeBytes = 4;
// 702: the code and the length of the voice that follows, at most kVoiceBytesMax bytes.
inline constexpr size_t kVoiceHeaderBytes = 8;
inline constexpr uint32_t kVoiceBytesMax = 1024;
inline constexpr size_t kAuthTicketBytes = 1024;
inline constexpr size_t kRoomMemberBytes = 176;
inline constexpr size_t kGamePlayerDataBytes = 3392;
// Frames of own input words that every frame-input and sync-request packet carries.
inline constexpr int kFrameHistory = 8;

// What one code is: its packet size (the voice data's least: its header, which its voice follows)
// and send mode.
struct PeerPacketKind {
    PeerPacketCode code;
    size_t bytes;
    shim::online::SendMode mode;
};
// The kind of a code, or none for a code outside the table.
std::optional<PeerPacketKind> FindPeerPacketKind(uint32_t code);
// The code of a packet of at least four bytes.
std::optional<uint32_t> PeerPacketCodeOf(std::span<const std::byte> packet);

// ---- Fields of the packets that carry more than their code ----------------------------------

// 601: the guest's ticket (the first min(length, 1024) bytes), its own id and the battle's seed.
struct AuthTicketPacket {
    uint32_t ticketLength = 0;
    std::array<std::byte, kAuthTicketBytes> ticket{};
    shim::online::OnlineId sender = 0;
    uint32_t seed = 0;
};
// 802 and 803: the sender's own words of `frame` and the seven frames before it, newest first
// (0 for a negative frame); an 802 also says how far the frame runs ahead of the sender's read frame.
struct FrameWordsPacket {
    int32_t frame = 0;
    std::array<uint32_t, kFrameHistory> words{};
    int32_t lead = 0;  // 802 only; receivers ignore it
};
// 804 and 805: a reply carries the probe's fields unchanged.
struct DelayProbePacket {
    shim::online::OnlineId requester = 0;
    shim::online::OnlineId target = 0;
    int32_t index = 0;
    int32_t timed = 0;  // 0 warm-up, 1 timed
};
// 806 and 807: the pong echoes the ping's frame.
struct PingPacket {
    int32_t frame = 0;
};

// A packet's bytes, sized to its code.
struct PeerPacketBytes {
    std::array<std::byte, kPeerPacketMax> bytes{};
    size_t size = 0;
    std::span<const std::byte> View() const { return {bytes.data(), size}; }
};

// ---- Writing ---------------------------------------------------------------------------------

// 602, 605 and 801: the code alone.
PeerPacketBytes EncodeCodeOnly(PeerPacketCode code);
PeerPacketBytes EncodeAuthTicket(const AuthTicketPacket& packet);
// 606 and 607: the code, four reserved bytes and the block (kRoomMemberBytes or kGamePlayerDataBytes).
PeerPacketBytes EncodeBlock(PeerPacketCode code, std::span<const std::byte> block);
// 802 (with its lead) and 803 (without).
PeerPacketBytes EncodeFrameWords(PeerPacketCode code, const FrameWordsPacket& packet);
// 804 and 805.
PeerPacketBytes EncodeDelayProbe(PeerPacketCode code, const DelayProbePacket& packet);
// 806 and 807.
PeerPacketBytes EncodePing(PeerPacketCode code, const PingPacket& packet);

// ---- Reading: none when the packet is shorter than its code's size ---------------------------

std::optional<AuthTicketPacket> DecodeAuthTicket(std::span<const std::byte> packet);
// The block that follows the code and the reserved word of a 606 or 607.
std::optional<std::span<const std::byte>> DecodeBlock(std::span<const std::byte> packet, size_t blockBytes);
std::optional<FrameWordsPacket> DecodeFrameWords(std::span<const std::byte> packet);
std::optional<DelayProbePacket> DecodeDelayProbe(std::span<const std::byte> packet);
std::optional<PingPacket> DecodePing(std::span<const std::byte> packet);

}  // namespace application
