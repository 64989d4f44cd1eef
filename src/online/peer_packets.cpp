// The peer packets' table of codes and their writers and readers.
#include "online/peer_packets.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace application {
namespace {

// Turns peer packets between structs and wire bytes, with one table giving each code its size and
// send mode. Writers begin with Start, which takes a zeroed buffer and the table's size, then put
// fields at fixed offsets. Readers check the received length before they copy from those same
// offsets. No state is kept between calls and no bytes are swapped, so the build stops where the
// machine's order is not little-endian. Offsets, table sizes and struct field widths have to
// change together.
static_assert(std::endian::native == std::endian::little, "packet fields are stored as the machine holds them");

using shim::online::SendMode;

// ---- The codes ---------------------------------------------------------------------------------

constexpr PeerPacketKind kPeerPacketKinds[] = {
    {PeerPacketCode::kAuthTicket, 1048, SendMode::reliable},
    {PeerPacketCode::kAuthAccepted, kPeerCodeBytes, SendMode::reliable},
    {PeerPacketCode::kReadyToReceive, kPeerCodeBytes, SendMode::reliable},
    {PeerPacketCode::kRoomMemberInfo, 8 + kRoomMemberBytes, SendMode::reliable},
    {PeerPacketCode::kGamePlayerData, 8 + kGamePlayerDataBytes, SendMode::reliable},
    {PeerPacketCode::kVoiceKeepAlive, kPeerCodeBytes, SendMode::unreliable},
    {PeerPacketCode::kVoiceData, kVoiceHeaderBytes, SendMode::unreliable_no_delay},
    {PeerPacketCode::kStartGameSync, kPeerCodeBytes, SendMode::reliable},
    {PeerPacketCode::kFrameInput, 44, SendMode::unreliable},
    {PeerPacketCode::kSyncRequest, 40, SendMode::unreliable},
    {PeerPacketCode::kDelayProbe, 32, SendMode::reliable},
    {PeerPacketCode::kDelayProbeReply, 32, SendMode::reliable},
    {PeerPacketCode::kPing, 8, SendMode::unreliable},
    {PeerPacketCode::kPong, 8, SendMode::reliable},
};

// Field offsets of the layouts.
constexpr size_t kTicketLengthAt = 4;
constexpr size_t kTicketAt = 8;
// The ticket fills bytes 8 to 1031 and the sender's id 1032 to 1039. The seed ends at 1044, so the
// last 4 of the 1048 bytes are reserved.
constexpr size_t kTicketSenderAt = 1032;
constexpr size_t kTicketSeedAt = 1040;
constexpr size_t kBlockAt = 8;
constexpr size_t kFrameAt = 4;
constexpr size_t kWordsAt = 8;
// The eight words end here (8 + 8 * 4 = 40), which is also the whole size of a sync request.
constexpr size_t kLeadAt = 40;
// Bytes 4 to 7 of a probe are reserved, which puts both 8-byte ids on multiples of 8.
constexpr size_t kRequesterAt = 8;
constexpr size_t kTargetAt = 16;
constexpr size_t kIndexAt = 24;
constexpr size_t kTimedAt = 28;

// ---- Field access --------------------------------------------------------------------------------

template <class T>
void Put(PeerPacketBytes& out, size_t at, T value) {
    // The width comes from the argument's type, so changing a struct field's type moves the wire
    // layout; the matching Get names its own type and must agree.
    std::memcpy(out.bytes.data() + at, &value, sizeof value);
}

// Copies the bytes out because a field in a received span may lie at any alignment. The length is
// not checked here, so callers do that first.
template <class T>
T Get(std::span<const std::byte> packet, size_t at) {
    T value;
    std::memcpy(&value, packet.data() + at, sizeof value);
    return value;
}

// A zeroed packet of the code's size, its code written.
PeerPacketBytes Start(PeerPacketCode code) {
    PeerPacketBytes out;
    // Every enumerator has a row in the table, so the lookup is dereferenced unchecked; a new code
    // needs its row before it is used here.
    out.size = FindPeerPacketKind(static_cast<uint32_t>(code))->bytes;
    Put(out, 0, static_cast<uint32_t>(code));
    return out;
}

// Whether a packet holds at least its code's size.
bool Holds(std::span<const std::byte> packet, PeerPacketCode code) {
    // A longer packet passes too, and its extra bytes are ignored.
    return packet.size() >= FindPeerPacketKind(static_cast<uint32_t>(code))->bytes;
}

}  // namespace

std::optional<PeerPacketKind> FindPeerPacketKind(uint32_t code) {
    for (const PeerPacketKind& kind : kPeerPacketKinds) {
        if (static_cast<uint32_t>(kind.code) == code) return kind;
    }
    return std::nullopt;
}

std::optional<uint32_t> PeerPacketCodeOf(std::span<const std::byte> packet) {
    if (packet.size() < kPeerCodeBytes) return std::nullopt;
    // The number is returned as received and may be outside the table.
    return Get<uint32_t>(packet, 0);
}

// ---- Writing ---------------------------------------------------------------------------------------

PeerPacketBytes EncodeCodeOnly(PeerPacketCode code) { return Start(code); }

PeerPacketBytes EncodeAuthTicket(const AuthTicketPacket& packet) {
    PeerPacketBytes out = Start(PeerPacketCode::kAuthTicket);
    Put(out, kTicketLengthAt, packet.ticketLength);
    std::memcpy(out.bytes.data() + kTicketAt, packet.ticket.data(), packet.ticket.size());
    Put(out, kTicketSenderAt, packet.sender);
    Put(out, kTicketSeedAt, packet.seed);
    return out;
}

PeerPacketBytes EncodeBlock(PeerPacketCode code, std::span<const std::byte> block) {
    PeerPacketBytes out = Start(code);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes. A
    // short block leaves zeros after it; a long one is cut at the packet's size.
    if (!block.empty())
        std::memcpy(out.bytes.data() + kBlockAt, block.data(), std::min(block.size(), out.size - kBlockAt));
    return out;
}

PeerPacketBytes EncodeFrameWords(PeerPacketCode code, const FrameWordsPacket& packet) {
    PeerPacketBytes out = Start(code);
    Put(out, kFrameAt, packet.frame);
    for (int k = 0; k < kFrameHistory; ++k) Put(out, kWordsAt + 4 * static_cast<size_t>(k), packet.words[k]);
    // A sync request's 40 bytes end where the lead would start, so a lead written there would fall
    // outside View().
    if (code == PeerPacketCode::kFrameInput) Put(out, kLeadAt, packet.lead);
    return out;
}

PeerPacketBytes EncodeDelayProbe(PeerPacketCode code, const DelayProbePacket& packet) {
    PeerPacketBytes out = Start(code);
    Put(out, kRequesterAt, packet.requester);
    Put(out, kTargetAt, packet.target);
    Put(out, kIndexAt, packet.index);
    Put(out, kTimedAt, packet.timed);
    return out;
}

PeerPacketBytes EncodePing(PeerPacketCode code, const PingPacket& packet) {
    PeerPacketBytes out = Start(code);
    Put(out, kFrameAt, packet.frame);
    return out;
}

// ---- Reading ---------------------------------------------------------------------------------------

std::optional<AuthTicketPacket> DecodeAuthTicket(std::span<const std::byte> packet) {
    if (!Holds(packet, PeerPacketCode::kAuthTicket)) return std::nullopt;
    AuthTicketPacket out;
    out.ticketLength = Get<uint32_t>(packet, kTicketLengthAt);
    // The whole 1024-byte field is copied whatever the length says, so the copy's size never
    // depends on a received value.
    std::memcpy(out.ticket.data(), packet.data() + kTicketAt, out.ticket.size());
    out.sender = Get<uint64_t>(packet, kTicketSenderAt);
    out.seed = Get<uint32_t>(packet, kTicketSeedAt);
    return out;
}

std::optional<std::span<const std::byte>> DecodeBlock(std::span<const std::byte> packet, size_t blockBytes) {
    if (packet.size() < kBlockAt + blockBytes) return std::nullopt;
    // The result points into the packet, so it is valid only while that buffer is kept unchanged.
    return packet.subspan(kBlockAt, blockBytes);
}

std::optional<FrameWordsPacket> DecodeFrameWords(std::span<const std::byte> packet) {
    const std::optional<uint32_t> code = PeerPacketCodeOf(packet);
    if (!code) return std::nullopt;
    const auto kind = static_cast<PeerPacketCode>(*code);
    if (kind != PeerPacketCode::kFrameInput && kind != PeerPacketCode::kSyncRequest) return std::nullopt;
    // The size depends on the code: 40 bytes are enough for a sync request but not for a frame
    // input, which needs 44.
    if (!Holds(packet, kind)) return std::nullopt;
    FrameWordsPacket out;
    out.frame = Get<int32_t>(packet, kFrameAt);
    for (int k = 0; k < kFrameHistory; ++k) out.words[k] = Get<uint32_t>(packet, kWordsAt + 4 * static_cast<size_t>(k));
    if (kind == PeerPacketCode::kFrameInput) out.lead = Get<int32_t>(packet, kLeadAt);
    return out;
}

std::optional<DelayProbePacket> DecodeDelayProbe(std::span<const std::byte> packet) {
    // The code itself is not compared. A reply has the same 32-byte layout, so this reads both.
    if (!Holds(packet, PeerPacketCode::kDelayProbe)) return std::nullopt;
    return DelayProbePacket{.requester = Get<uint64_t>(packet, kRequesterAt),
                            .target = Get<uint64_t>(packet, kTargetAt),
                            .index = Get<int32_t>(packet, kIndexAt),
                            .timed = Get<int32_t>(packet, kTimedAt)};
}

std::optional<PingPacket> DecodePing(std::span<const std::byte> packet) {
    // Pongs are read here as well, being the same 8 bytes; the caller tells them apart by code.
    if (!Holds(packet, PeerPacketCode::kPing)) return std::nullopt;
    return PingPacket{.frame = Get<int32_t>(packet, kFrameAt)};
}

}  // namespace application
