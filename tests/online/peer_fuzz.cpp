// The packet fuzz step over a pair of match sessions on the test hub (see peer_fuzz.h).
//
// The bytes of one input:
//   setup byte   the stage (value % 4: fresh, connected, exchanging, lockstep) and, in the next
//                bit, whether only the stranger sends
//   per packet   a header byte: bit 0 from the stranger (else from the target's peer), bit 1 to
//                the guest (else to the owner), bit 2 reliable, bits 3-4 frames stepped after it,
//                bits 5-7 its size (0-4 its code's, 5 shorter, 6 longer, 7 over the session's
//                limit); a code byte (one of the real codes, a code from the bytes, or too short
//                for a code); then the fields the code carries, each drawn from the bytes near the
//                values that matter (the users' ids, the target's read and write frames, the probe
//                indices), and the size's own bytes.
#include "peer_fuzz.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "base/debug_log.h"
#include "match_fixture.h"
#include "online/peer_packets.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace peer_fuzz {
namespace {

using application::AuthTicketPacket;
using application::DelayProbePacket;
using application::FrameWordsPacket;
using application::kAuthTicketBytes;
using application::kGamePlayerDataBytes;
using application::kPeerCodeBytes;
using application::kPeerPacketMax;
using application::kRoomMemberBytes;
using application::LockstepView;
using application::OnlineSteamMatch;
using application::PeerPacketBytes;
using application::PeerPacketCode;
using application::PeerPacketCodeOf;
using application::PeerPacketCounts;
using application::match_fixture::kFrameMs;
using application::match_fixture::MakePlayer;
using application::match_fixture::Player;
using shim::online::Client;
using shim::online::OnlineId;
using shim::online::SendMode;

// ---- Limits of a pair and of one input ---------------------------------------------------------

constexpr uint64_t kHubSeed = 60;
// The hub keeps a trace of every message: a pair serves this many inputs, then a new one is made.
constexpr int kInputsPerPair = 500;
// Packets of one input: well within the relay's burst of packets and of bytes.
constexpr int kMaxPackets = 48;
// The relay's limits are full again after this long.
constexpr uint64_t kRefillMs = 1000;
// Frames (hook only) after which nothing sent before them is still on its way or unanswered.
constexpr int kSettleFrames = 6;
// The most frames a connection, a probe pass or the lockstep's start may take on the faultless hub.
constexpr int kStartFrames = 200;
// Lockstep frames played before the run, after a run with the peer, and checked after a
// stranger's run.
constexpr int kWarmFrames = 12;
constexpr int kAfterFrames = 8;
constexpr int kCheckFrames = 24;
// Bytes of a packet's fields taken from the input (the rest repeats them); the longest voice
// body; a raw code's body is this step times a byte of the input.
constexpr size_t kFieldBytesMax = 64;
constexpr size_t kVoiceBytesMax = 256;
constexpr size_t kRawBytesStep = 4;
// A code from the bytes: near the real ones, or any word.
constexpr uint32_t kNearCodesFirst = 600;
constexpr uint32_t kNearCodes = 210;

// Every code a session knows, in the order the code byte picks them.
constexpr PeerPacketCode kCodes[] = {
    PeerPacketCode::kAuthTicket,     PeerPacketCode::kAuthAccepted,   PeerPacketCode::kReadyToReceive,
    PeerPacketCode::kRoomMemberInfo, PeerPacketCode::kGamePlayerData, PeerPacketCode::kVoiceKeepAlive,
    PeerPacketCode::kVoiceData,      PeerPacketCode::kStartGameSync,  PeerPacketCode::kFrameInput,
    PeerPacketCode::kSyncRequest,    PeerPacketCode::kDelayProbe,     PeerPacketCode::kDelayProbeReply,
    PeerPacketCode::kPing,           PeerPacketCode::kPong,
};
// Code picks past the real ones: a code from the bytes, or a packet too short to hold a code.
constexpr int kRawCodePick = static_cast<int>(std::size(kCodes));
constexpr int kShortPick = kRawCodePick + 1;
constexpr int kCodePicks = kShortPick + 1;

// Ticket lengths a 601 claims; the last pick takes a length from the bytes.
constexpr uint32_t kTicketLengths[] = {0, 1, 96, kAuthTicketBytes, kAuthTicketBytes + 1, 0xFFFFFFFFu};

// The stages of a game the pair is put in before the run.
enum class Stage : uint8_t { kFresh, kConnected, kExchanging, kLockstep };
constexpr int kStages = 4;

// The header byte of a packet.
constexpr uint8_t kFromStrangerBit = 1 << 0;
constexpr uint8_t kToGuestBit = 1 << 1;
constexpr uint8_t kReliableBit = 1 << 2;
constexpr int kFramesShift = 3;
constexpr uint8_t kFramesMask = 3;
constexpr int kSizeShift = 5;
enum SizePick : uint8_t { kShorter = 5, kLonger = 6, kOversized = 7 };

// The counters of PeerPacketCounts, and those that count a dropped packet.
constexpr uint64_t PeerPacketCounts::*kCountFields[] = {
    &PeerPacketCounts::received,  &PeerPacketCounts::fromStranger, &PeerPacketCounts::malformed,
    &PeerPacketCounts::oversized, &PeerPacketCounts::unknownCode,  &PeerPacketCounts::voice,
    &PeerPacketCounts::refused,
};
constexpr uint64_t PeerPacketCounts::*kDropFields[] = {
    &PeerPacketCounts::fromStranger, &PeerPacketCounts::malformed, &PeerPacketCounts::oversized,
    &PeerPacketCounts::unknownCode,  &PeerPacketCounts::voice,     &PeerPacketCounts::refused,
};

// ---- Counting -----------------------------------------------------------------------------------

PeerPacketCounts Difference(const PeerPacketCounts& after, const PeerPacketCounts& before) {
    PeerPacketCounts difference;
    for (auto field : kCountFields) difference.*field = after.*field - before.*field;
    return difference;
}

void Add(PeerPacketCounts& sum, const PeerPacketCounts& more) {
    for (auto field : kCountFields) sum.*field += more.*field;
}

uint64_t Drops(const PeerPacketCounts& counts) {
    uint64_t drops = 0;
    for (auto field : kDropFields) drops += counts.*field;
    return drops;
}

// What the stranger's packets that reached one session were.
struct Delivered {
    uint64_t packets = 0;
    uint64_t oversized = 0;
    uint64_t mustDrop = 0;  // every one but the delay probes a session may read

    void Take(std::span<const std::byte> packet) {
        ++packets;
        const bool over = packet.size() > kPeerPacketMax;
        oversized += over ? 1 : 0;
        const std::optional<uint32_t> code = PeerPacketCodeOf(packet);
        const bool probe = code && (*code == static_cast<uint32_t>(PeerPacketCode::kDelayProbe) ||
                                    *code == static_cast<uint32_t>(PeerPacketCode::kDelayProbeReply));
        mustDrop += (over || !probe) ? 1 : 0;
    }
};

// ---- Reading the bytes --------------------------------------------------------------------------

// The input, read front to back; zeros once it runs out.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}

    bool Empty() const { return at_ >= data_.size(); }
    uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    uint32_t Word() {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= uint32_t{Byte()} << (8 * i);
        return word;
    }
    uint64_t Long() { return Word() | uint64_t{Word()} << 32; }
    // Fills `out` with up to `count` bytes of the input, repeated; zeros when none are left.
    void Fill(std::span<std::byte> out, size_t count) {
        const size_t taken = std::min({count, out.size(), data_.size() - std::min(at_, data_.size())});
        for (size_t i = 0; i < out.size(); ++i) out[i] = taken == 0 ? std::byte{0} : std::byte{data_[at_ + i % taken]};
        at_ += taken;
    }

private:
    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

// The users a packet's fields may name.
struct Users {
    OnlineId owner = 0;
    OnlineId guest = 0;
    OnlineId stranger = 0;
    OnlineId sender = 0;
    OnlineId target = 0;
};

// An id field: the sender, the target, one of the three users, none, all ones, or any.
OnlineId PickId(Bytes& in, const Users& users) {
    const OnlineId picks[] = {users.sender, users.target, users.owner, users.guest, users.stranger, 0, ~OnlineId{0}};
    const size_t pick = in.Byte() % (std::size(picks) + 1);
    return pick < std::size(picks) ? picks[pick] : in.Long();
}

// A frame field: near the target's read or write frame, or any.
int32_t PickFrame(Bytes& in, const LockstepView& target) {
    constexpr uint8_t kAnyFrame = 0xFF;
    const uint8_t pick = in.Byte();
    if (pick == kAnyFrame) return static_cast<int32_t>(in.Word());
    const int32_t base = (pick & 1) ? target.writeFrame : target.readFrame;
    return base + (static_cast<int8_t>(pick) >> 1);
}

// A probe index: mostly the table's entries and the two beside them, else any.
int32_t PickProbeIndex(Bytes& in) {
    constexpr int kNearIndices = OnlineSteamMatch::kProbeEntries + 2;
    const uint8_t pick = in.Byte();
    if (pick >= 2 * kNearIndices) return static_cast<int32_t>(in.Word());
    return pick % kNearIndices - 1;
}

// ---- Building a packet --------------------------------------------------------------------------

struct Packet {
    std::vector<std::byte> bytes;
    SendMode mode = SendMode::unreliable;
};

std::vector<std::byte> Copy(const PeerPacketBytes& packet) {
    const std::span<const std::byte> view = packet.View();
    return {view.begin(), view.end()};
}

// A packet with a code of the table and its fields drawn from the bytes.
std::vector<std::byte> EncodeFields(PeerPacketCode code, Bytes& in, const Users& users, const LockstepView& target) {
    switch (code) {
        case PeerPacketCode::kAuthTicket: {
            AuthTicketPacket ticket;
            const size_t pick = in.Byte() % (std::size(kTicketLengths) + 1);
            ticket.ticketLength = pick < std::size(kTicketLengths) ? kTicketLengths[pick] : in.Word();
            in.Fill(ticket.ticket, kFieldBytesMax);
            ticket.sender = PickId(in, users);
            ticket.seed = in.Word();
            return Copy(EncodeAuthTicket(ticket));
        }
        case PeerPacketCode::kRoomMemberInfo:
        case PeerPacketCode::kGamePlayerData: {
            std::vector<std::byte> block(code == PeerPacketCode::kRoomMemberInfo ? kRoomMemberBytes
                                                                                 : kGamePlayerDataBytes);
            in.Fill(block, kFieldBytesMax);
            return Copy(EncodeBlock(code, block));
        }
        case PeerPacketCode::kVoiceKeepAlive:
        case PeerPacketCode::kVoiceData: {
            std::vector<std::byte> voice(kPeerCodeBytes + in.Byte() % kVoiceBytesMax);
            const auto word = static_cast<uint32_t>(code);
            std::memcpy(voice.data(), &word, sizeof word);
            in.Fill(std::span(voice).subspan(kPeerCodeBytes), kFieldBytesMax);
            return voice;
        }
        case PeerPacketCode::kFrameInput:
        case PeerPacketCode::kSyncRequest: {
            FrameWordsPacket words{.frame = PickFrame(in, target)};
            const uint32_t seed = in.Word();
            for (size_t k = 0; k < words.words.size(); ++k) words.words[k] = seed * static_cast<uint32_t>(k + 1);
            words.lead = static_cast<int8_t>(in.Byte());
            return Copy(EncodeFrameWords(code, words));
        }
        case PeerPacketCode::kDelayProbe:
        case PeerPacketCode::kDelayProbeReply: {
            DelayProbePacket probe;
            probe.requester = PickId(in, users);
            probe.target = PickId(in, users);
            probe.index = PickProbeIndex(in);
            const uint8_t timed = in.Byte() % 3;
            probe.timed = timed < 2 ? timed : static_cast<int32_t>(in.Word());
            return Copy(EncodeDelayProbe(code, probe));
        }
        case PeerPacketCode::kPing:
        case PeerPacketCode::kPong:
            return Copy(EncodePing(code, {.frame = PickFrame(in, target)}));
        default:
            return Copy(EncodeCodeOnly(code));
    }
}

// One packet of the run: its code and fields, then its size and send mode.
Packet MakePacket(uint8_t header, Bytes& in, const Users& users, const LockstepView& target) {
    Packet packet;
    packet.mode = (header & kReliableBit) ? SendMode::reliable : SendMode::unreliable;
    const int codePick = in.Byte() % kCodePicks;
    if (codePick < kRawCodePick) {
        packet.bytes = EncodeFields(kCodes[codePick], in, users, target);
    } else if (codePick == kRawCodePick) {
        const uint8_t pick = in.Byte();
        const uint32_t code = (pick & 1) ? in.Word() : kNearCodesFirst + pick % kNearCodes;
        packet.bytes.resize(kPeerCodeBytes + kRawBytesStep * in.Byte());
        std::memcpy(packet.bytes.data(), &code, sizeof code);
        in.Fill(std::span(packet.bytes).subspan(kPeerCodeBytes), kFieldBytesMax);
    } else {
        packet.bytes.resize(in.Byte() % kPeerCodeBytes);
        in.Fill(packet.bytes, kPeerCodeBytes);
    }

    switch (header >> kSizeShift) {
        case kShorter:
            packet.bytes.resize(packet.bytes.empty() ? 0 : in.Byte() % packet.bytes.size());
            break;
        case kLonger:
            packet.bytes.resize(std::min(packet.bytes.size() + 1 + in.Byte() % kFieldBytesMax, kPeerPacketMax));
            break;
        case kOversized:
            // Only a reliable packet can be this long.
            packet.bytes.resize(kPeerPacketMax + 1 + in.Word() % (Client::kReliablePacketMax - kPeerPacketMax));
            packet.mode = SendMode::reliable;
            break;
        default:
            break;
    }
    return packet;
}

// ---- Observing a session ------------------------------------------------------------------------

// Everything a player can observe of a session, its counts aside, as text: equal texts, equal
// sessions.
std::string Observe(const Player& player) {
    const OnlineSteamMatch& match = *player.match;
    const LockstepView lockstep = match.Lockstep();
    std::ostringstream text;
    text << "lockstep state " << int{lockstep.syncState} << " read " << lockstep.readFrame << " write "
         << lockstep.writeFrame << " delay " << lockstep.delay << " rtt " << lockstep.roundTripMs << " stall "
         << lockstep.stall << " pair " << std::hex << lockstep.agreedPair << std::dec << "; connected "
         << match.IsPeerConnected() << " seeds " << player.seeds.size() << "; sent " << match.IsPendingSent()
         << " ready " << match.IsPeerReady() << " destination empty " << match.IsDestinationEmpty() << " complete "
         << match.IsExchangeComplete() << "; probe pass " << match.IsProbePassActive() << " rtt";
    for (int i = 0; i < OnlineSteamMatch::kProbeEntries; ++i) text << ' ' << match.RoundTripMs(i);
    return text.str();
}

// The lockstep's frames stay inside its ring and its delay inside its bounds; empty when they do.
std::string CheckLockstep(const char* who, const LockstepView& lockstep) {
    const int32_t ahead = lockstep.writeFrame - lockstep.readFrame;
    std::ostringstream text;
    if (ahead < 0 || ahead > OnlineSteamMatch::kMaxDelay + 2) {
        text << who << " writes " << ahead << " frames ahead of its read frame " << lockstep.readFrame;
    } else if (lockstep.delay < 1 || lockstep.delay > OnlineSteamMatch::kMaxDelay) {
        text << who << " has a delay of " << lockstep.delay << " frames";
    }
    return text.str();
}

// The word a side feeds the lockstep for a frame, and the pair both sides must play for it.
uint32_t FedWord(int side, int32_t frame) {
    constexpr uint32_t kSpread = 2654435761u;
    constexpr uint32_t kSideMarks[] = {0x00005A5Au, 0xA5A50000u};
    return static_cast<uint32_t>(frame) * kSpread ^ kSideMarks[side];
}
uint64_t FedPair(int32_t frame) { return uint64_t{FedWord(1, frame)} << 32 | FedWord(0, frame); }

// ---- The pair -----------------------------------------------------------------------------------

// The owner's and the guest's sessions in one lobby on the hub, each pumped by its frame hook,
// and the stranger's client; side 0 is the owner.
class Pair {
public:
    Pair();
    Outcome Run(std::span<const uint8_t> data);

private:
    Player& Side(int side) { return side == 0 ? *owner_ : *guest_; }
    void Frame(bool play);
    template <class Condition>
    bool FramesUntil(Condition condition);
    void Settle();
    std::string PlayChecked(int frames);
    void ResetSessions();
    void Drain();
    std::string Prepare(Stage stage);
    std::string CheckStrangersRun(const std::array<std::string, 2>& observed,
                                  const std::array<PeerPacketCounts, 2>& counts,
                                  const std::array<Delivered, 2>& delivered, Stage stage);

    // The blocks the exchanging stage queues, and where the peers' blocks go: they outlive the
    // sessions that hold their places.
    std::array<std::byte, kRoomMemberBytes> ownerRecord_{};
    std::array<std::byte, kRoomMemberBytes> ownerDestination_{};
    std::array<std::byte, kGamePlayerDataBytes> guestBlock_{};
    std::array<std::byte, kGamePlayerDataBytes> guestDestination_{};

    shim::online::test::Hub hub_;
    std::unique_ptr<Player> owner_;
    std::unique_ptr<Player> guest_;
    Client* stranger_ = nullptr;
    Users users_;
    std::string broken_;  // why the pair could not be made
};

Pair::Pair() : hub_(kHubSeed) {
    // The lockstep's stall lines and the warnings about the stranger would drown the run.
    vorlin::VrDebuggerLog::Instance().SetMask(0);
    owner_ = MakePlayer(hub_.add_client("owner"));
    guest_ = MakePlayer(hub_.add_client("guest"));
    stranger_ = &hub_.add_client("stranger");
    users_ = {.owner = owner_->client->self_id(), .guest = guest_->client->self_id(), .stranger = stranger_->self_id()};
    // The hook accepts every user's session on its first packet, but until then the client holds
    // only a few of that user's packets: accepted here, every packet the stranger sends is read.
    owner_->client->accept_session(users_.stranger);
    guest_->client->accept_session(users_.stranger);

    std::optional<shim::online::LobbyCreated> created;
    owner_->client->await_result<shim::online::LobbyCreated>(
        owner_->client->create_lobby(shim::online::Visibility::public_lobby, 2),
        [&](const shim::online::LobbyCreated& result) { created = result; });
    if (!FramesUntil([&] { return created.has_value(); }) || created->result != shim::online::Result::ok) {
        broken_ = "the owner could not make its lobby";
        return;
    }
    owner_->match->SetLobbyId(created->lobby);
    guest_->match->SetLobbyId(created->lobby);
    std::optional<shim::online::LobbyEntered> entered;
    guest_->client->await_result<shim::online::LobbyEntered>(
        guest_->client->join_lobby(created->lobby),
        [&](const shim::online::LobbyEntered& result) { entered = result; });
    if (!FramesUntil([&] { return entered.has_value() && owner_->match->GetPeer() != 0; }) ||
        entered->response != shim::online::EnterResponse::success) {
        broken_ = "the guest could not join the owner's lobby";
    }
}

// One frame: the clock moves on; with `play`, each side steps its lockstep with its fed word of
// the frame it writes; then each side ends its frame and the stranger delivers its callbacks.
void Pair::Frame(bool play) {
    hub_.advance(kFrameMs);
    if (play) {
        for (int side = 0; side < 2; ++side) {
            OnlineSteamMatch& match = *Side(side).match;
            match.StepLockstep(FedWord(side, match.Lockstep().writeFrame));
        }
    }
    owner_->FrameEnd();
    guest_->FrameEnd();
    stranger_->run_callbacks();
}

// Played frames until the condition holds, at most kStartFrames; whether it held.
template <class Condition>
bool Pair::FramesUntil(Condition condition) {
    for (int i = 0; i < kStartFrames && !condition(); ++i) Frame(true);
    return condition();
}

// Frames of the hooks alone: what was sent before is read and answered, and the lockstep waits.
void Pair::Settle() {
    for (int i = 0; i < kSettleFrames; ++i) Frame(false);
}

// Played frames in which every pair either side plays is the fed one; empty when it was.
std::string Pair::PlayChecked(int frames) {
    for (int i = 0; i < frames; ++i) {
        const std::array<LockstepView, 2> before = {owner_->match->Lockstep(), guest_->match->Lockstep()};
        Frame(true);
        for (int side = 0; side < 2; ++side) {
            const LockstepView after = Side(side).match->Lockstep();
            if (after.readFrame == before[side].readFrame || after.agreedPair == FedPair(before[side].readFrame)) {
                continue;
            }
            std::ostringstream text;
            text << (side == 0 ? "the owner" : "the guest") << " played frame " << before[side].readFrame << " as "
                 << std::hex << after.agreedPair << " where the fed pair was " << FedPair(before[side].readFrame);
            return text.str();
        }
    }
    return {};
}

// Both sessions as fresh ones, their probe passes ended.
void Pair::ResetSessions() {
    for (int side = 0; side < 2; ++side) {
        Side(side).match->Reset();
        Side(side).match->ResetDelayProbes();
    }
}

// Drops what the last input left unread: packets (only removed, so a small buffer does) and
// events, twice, as an accepted session lets its held packets through.
void Pair::Drain() {
    std::array<std::byte, kPeerCodeBytes> sink{};
    for (int pass = 0; pass < 2; ++pass) {
        for (Client* client : {owner_->client, guest_->client, stranger_}) {
            while (client->read_packet(sink, OnlineSteamMatch::kChannel)) {
            }
            client->run_callbacks();
        }
    }
}

// Puts the pair in a stage of a fresh game, with nothing left of the last input; empty when it
// got there.
std::string Pair::Prepare(Stage stage) {
    ResetSessions();
    hub_.advance(kRefillMs);
    Drain();
    ResetSessions();
    if (stage != Stage::kFresh) {
        owner_->match->ConnectSession(users_.guest);
        guest_->match->ConnectSession(users_.owner);
        if (!FramesUntil([&] { return owner_->match->IsPeerConnected() && guest_->match->IsPeerConnected(); }))
            return "a fresh game in the room did not connect";
    }
    if (stage == Stage::kExchanging) {
        // Each side waits for a block the other never sends, and both time the way to the other.
        owner_->match->SendRoomMemberInfo(ownerRecord_, ownerDestination_);
        guest_->match->SendGamePlayerData(guestBlock_, guestDestination_);
        for (int side = 0; side < 2; ++side) {
            OnlineSteamMatch& match = *Side(side).match;
            match.ExpectProbeReplies(OnlineSteamMatch::kProbeEntries);
            for (int i = 0; i < OnlineSteamMatch::kProbeEntries; ++i)
                match.SendDelayProbe(false, i, side == 0 ? users_.guest : users_.owner);
        }
        constexpr int kLastEntry = OnlineSteamMatch::kProbeEntries - 1;
        if (!FramesUntil([&] {
                return owner_->match->RoundTripMs(kLastEntry) != 0 && guest_->match->RoundTripMs(kLastEntry) != 0;
            }))
            return "a probe pass between the players did not end";
    }
    if (stage == Stage::kLockstep) {
        owner_->match->StartGameSync();
        guest_->match->StartGameSync();
        if (!FramesUntil([&] { return owner_->match->IsGameSync() && guest_->match->IsGameSync(); }))
            return "a fresh game in the room did not start its lockstep";
        for (int i = 0; i < kWarmFrames; ++i) Frame(true);
    }
    Settle();
    return {};
}

// After a run of the stranger's packets alone: neither session changed, each counted every packet
// that reached it and dropped all but the probes, and the lockstep plays the fed words.
std::string Pair::CheckStrangersRun(const std::array<std::string, 2>& observed,
                                    const std::array<PeerPacketCounts, 2>& counts,
                                    const std::array<Delivered, 2>& delivered, Stage stage) {
    Settle();
    for (int side = 0; side < 2; ++side) {
        const char* who = side == 0 ? "the owner" : "the guest";
        std::ostringstream text;
        const std::string now = Observe(Side(side));
        if (now != observed[side]) {
            text << "the stranger's packets changed " << who << ": before {" << observed[side] << "} after {" << now
                 << "}";
            return text.str();
        }
        const PeerPacketCounts counted = Difference(Side(side).match->Counts(), counts[side]);
        const Delivered& sent = delivered[side];
        if (counted.received != sent.packets || counted.oversized != sent.oversized || Drops(counted) < sent.mustDrop) {
            text << who << " counted " << counted.received << " received, " << counted.oversized << " oversized and "
                 << Drops(counted) << " dropped of the stranger's " << sent.packets << " packets (" << sent.oversized
                 << " oversized, " << sent.mustDrop << " to drop)";
            return text.str();
        }
    }
    return stage == Stage::kLockstep ? PlayChecked(kCheckFrames) : std::string();
}

Outcome Pair::Run(std::span<const uint8_t> data) {
    Bytes in(data);
    const uint8_t setup = in.Byte();
    const auto stage = static_cast<Stage>(setup % kStages);
    Outcome outcome;
    outcome.strangerOnly = (setup / kStages) % 2 == 1;
    if (!broken_.empty() || !(outcome.broken = Prepare(stage)).empty()) {
        if (outcome.broken.empty()) outcome.broken = broken_;
        return outcome;
    }

    const std::array<std::string, 2> observed = {Observe(*owner_), Observe(*guest_)};
    const std::array<PeerPacketCounts, 2> counts = {owner_->match->Counts(), guest_->match->Counts()};
    std::array<Delivered, 2> delivered{};
    for (int n = 0; n < kMaxPackets && !in.Empty(); ++n) {
        const uint8_t header = in.Byte();
        const bool fromStranger = outcome.strangerOnly || (header & kFromStrangerBit);
        const int target = (header & kToGuestBit) ? 1 : 0;
        Client& from = fromStranger ? *stranger_ : *Side(1 - target).client;
        Users users = users_;
        users.sender = from.self_id();
        users.target = Side(target).client->self_id();
        const Packet packet = MakePacket(header, in, users, Side(target).match->Lockstep());
        if (from.send_packet(users.target, packet.bytes, packet.mode, OnlineSteamMatch::kChannel) && fromStranger)
            delivered[target].Take(packet.bytes);
        for (int f = (header >> kFramesShift) & kFramesMask; f > 0; --f) Frame(!outcome.strangerOnly);
    }

    if (outcome.strangerOnly) {
        outcome.broken = CheckStrangersRun(observed, counts, delivered, stage);
    } else {
        for (int i = 0; i < kAfterFrames; ++i) Frame(true);
        for (int side = 0; side < 2 && outcome.broken.empty(); ++side)
            outcome.broken = CheckLockstep(side == 0 ? "the owner" : "the guest", Side(side).match->Lockstep());
    }
    for (int side = 0; side < 2; ++side) {
        const PeerPacketCounts counted = Difference(Side(side).match->Counts(), counts[side]);
        if (Drops(counted) > counted.received && outcome.broken.empty())
            outcome.broken = "a session counted more packets dropped than received";
        Add(outcome.counts, counted);
    }
    return outcome;
}

}  // namespace

Outcome SendAndStep(std::span<const uint8_t> bytes) {
    static std::unique_ptr<Pair> pair;
    static int served = 0;
    if (!pair || served == kInputsPerPair) {
        pair.reset();
        pair = std::make_unique<Pair>();
        served = 0;
    }
    ++served;
    Outcome outcome = pair->Run(bytes);
    if (!outcome.broken.empty()) pair.reset();
    return outcome;
}

}  // namespace peer_fuzz
