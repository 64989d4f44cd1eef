// The peer packets' codec: every code's size and send mode, the field offsets of each layout as
// the peer reads them, and packets too short for their code.
#include "online/peer_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace application {
namespace {

using shim::online::SendMode;

// Copies the field out with memcpy, so the offset need not suit the alignment of T, and reads it
// in the machine's own byte order. The packet's size is not consulted and the offset is not
// checked: the caller must keep offset plus sizeof(T) inside the buffer, which is why the tests
// assert the size before most reads.
template <class T>
T At(const PeerPacketBytes& packet, size_t offset) {
    T value;
    std::memcpy(&value, packet.bytes.data() + offset, sizeof value);
    return value;
}

TEST(PeerPacketsTest, EveryCodeHasItsSizeAndSendMode) {
    struct Case {
        uint32_t code;
        size_t bytes;
        SendMode mode;
    };
    // Plain numbers rather than the codec's constants, so a changed code or size fails here. Sizes
    // include the four-byte code: 802 is code, frame, eight words and lead, 4 + 4 + 32 + 4 = 44,
    // while 803 has no lead and takes 40.
    const Case cases[] = {
        {601, 1048, SendMode::reliable},         {602, 4, SendMode::reliable},    {605, 4, SendMode::reliable},
        {606, 184, SendMode::reliable},          {607, 3400, SendMode::reliable}, {701, 4, SendMode::unreliable},
        {702, 8, SendMode::unreliable_no_delay}, {801, 4, SendMode::reliable},    {802, 44, SendMode::unreliable},
        {803, 40, SendMode::unreliable},         {804, 32, SendMode::reliable},   {805, 32, SendMode::reliable},
        {806, 8, SendMode::unreliable},          {807, 8, SendMode::reliable},
    };
    for (const Case& c : cases) {
        const std::optional<PeerPacketKind> kind = FindPeerPacketKind(c.code);
        // Must stop the test on failure, since the next lines dereference the optional.
        ASSERT_TRUE(kind) << c.code;
        EXPECT_EQ(kind->bytes, c.bytes) << c.code;
        EXPECT_EQ(kind->mode, c.mode) << c.code;
    }
    // Values just outside the known codes or in the gaps between them, plus both ends of the
    // 32-bit range.
    for (uint32_t unknown : {0u, 600u, 603u, 700u, 808u, 0xFFFFFFFFu})
        EXPECT_FALSE(FindPeerPacketKind(unknown)) << unknown;
}

TEST(PeerPacketsTest, FieldsLieWhereThePeerReadsThem) {
    AuthTicketPacket ticket{.ticketLength = 96, .sender = 0x0110000100000007ull, .seed = 0xCAFEF00D};
    ticket.ticket[0] = std::byte{0xAB};
    // Lies far past ticketLength (96): the whole 1024-byte array travels whatever length is given.
    ticket.ticket[1023] = std::byte{0xCD};
    const PeerPacketBytes t = EncodeAuthTicket(ticket);
    ASSERT_EQ(t.size, 1048u);
    EXPECT_EQ(At<uint32_t>(t, 0), 601u);
    EXPECT_EQ(At<uint32_t>(t, 4), 96u);
    EXPECT_EQ(t.bytes[8], std::byte{0xAB});
    // The ticket starts at 8, so its last byte is at 8 + 1023 = 1031 and the sender follows at
    // 1032.
    EXPECT_EQ(t.bytes[1031], std::byte{0xCD});
    EXPECT_EQ(At<uint64_t>(t, 1032), ticket.sender);
    EXPECT_EQ(At<uint32_t>(t, 1040), ticket.seed);
    const std::optional<AuthTicketPacket> back = DecodeAuthTicket(t.View());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ticket, ticket.ticket);
    EXPECT_EQ(back->seed, ticket.seed);

    FrameWordsPacket words{.frame = 77, .lead = 3};
    // Word k belongs to frame 77 - k, newest first, so each word's value tells which slot it came
    // from.
    for (int k = 0; k < kFrameHistory; ++k) words.words[static_cast<size_t>(k)] = 100u + static_cast<uint32_t>(k);
    const PeerPacketBytes input = EncodeFrameWords(PeerPacketCode::kFrameInput, words);
    ASSERT_EQ(input.size, 44u);
    EXPECT_EQ(At<int32_t>(input, 4), 77);
    EXPECT_EQ(At<uint32_t>(input, 8), 100u);   // frame 77
    EXPECT_EQ(At<uint32_t>(input, 36), 107u);  // frame 70
    EXPECT_EQ(At<int32_t>(input, 40), 3);
    // The same struct under the other code leaves out the lead, hence four bytes fewer.
    const PeerPacketBytes request = EncodeFrameWords(PeerPacketCode::kSyncRequest, words);
    ASSERT_EQ(request.size, 40u);
    EXPECT_EQ(At<uint32_t>(request, 0), 803u);
    EXPECT_EQ(DecodeFrameWords(request.View())->words, words.words);
    EXPECT_EQ(DecodeFrameWords(input.View())->lead, 3);

    // Every field differs, so two swapped fields cannot pass.
    const DelayProbePacket probe{.requester = 11, .target = 22, .index = 9, .timed = 1};
    const PeerPacketBytes p = EncodeDelayProbe(PeerPacketCode::kDelayProbeReply, probe);
    EXPECT_EQ(At<uint32_t>(p, 0), 805u);
    EXPECT_EQ(At<uint64_t>(p, 8), 11u);
    EXPECT_EQ(At<uint64_t>(p, 16), 22u);
    EXPECT_EQ(At<int32_t>(p, 24), 9);
    EXPECT_EQ(At<int32_t>(p, 28), 1);

    // A negative frame shows that the field keeps its sign both ways.
    const PeerPacketBytes ping = EncodePing(PeerPacketCode::kPing, {.frame = -5});
    EXPECT_EQ(At<int32_t>(ping, 4), -5);
    EXPECT_EQ(DecodePing(ping.View())->frame, -5);

    std::vector<std::byte> record(kRoomMemberBytes, std::byte{0x5A});
    const PeerPacketBytes block = EncodeBlock(PeerPacketCode::kRoomMemberInfo, record);
    ASSERT_EQ(block.size, 184u);
    EXPECT_EQ(At<uint32_t>(block, 4), 0u);  // reserved
    EXPECT_EQ(block.bytes[8], std::byte{0x5A});
    // The record follows an eight-byte header, so its last byte is the packet's last, at 184 - 1.
    EXPECT_EQ(block.bytes[183], std::byte{0x5A});
}

TEST(PeerPacketsTest, APacketShorterThanItsCodeIsNotRead) {
    const PeerPacketBytes ticket = EncodeAuthTicket({});
    const PeerPacketBytes input = EncodeFrameWords(PeerPacketCode::kFrameInput, {});
    const PeerPacketBytes probe = EncodeDelayProbe(PeerPacketCode::kDelayProbe, {});
    const PeerPacketBytes ping = EncodePing(PeerPacketCode::kPong, {});
    // Each view here is one byte short of its packet's full size, the closest length that must be
    // refused.
    EXPECT_FALSE(DecodeAuthTicket(ticket.View().first(1047)));
    EXPECT_FALSE(DecodeFrameWords(input.View().first(43)));
    EXPECT_FALSE(DecodeDelayProbe(probe.View().first(31)));
    EXPECT_FALSE(DecodePing(ping.View().first(7)));
    // An empty record still has to encode to the full 3400 bytes, or first(3399) would reach past
    // the view.
    EXPECT_FALSE(
        DecodeBlock(EncodeBlock(PeerPacketCode::kGamePlayerData, {}).View().first(3399), kGamePlayerDataBytes));
    // The code itself needs four bytes, so three give none.
    EXPECT_FALSE(PeerPacketCodeOf(ping.View().first(3)));
    // Frame words under another code are not frame words.
    EXPECT_FALSE(DecodeFrameWords(ping.View()));
}

}  // namespace
}  // namespace application
