// The fuzzing step over the ranges of the peer's exchanged records (see member_fuzz.h).
#include "member_fuzz.h"

#include <array>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "online/online_matching_local.h"
#include "save/online_play_record.h"

namespace member_fuzz {
namespace {

using application::OnlineGamePlayerData;
using application::OnlinePlayRecord;
using application::OnlineRoomMember;

constexpr int32_t kLastFighter = OnlinePlayRecord::kFighterCount - 1;
constexpr int32_t kTopColourValue = 31;
// Exclusive, unlike the other limits here: colours run from 0 to 14, and the team check below
// subtracts 1 to match.
constexpr int32_t kColourLimit = 15;
constexpr int32_t kTopPlayerLevel = 98;

// The bytes, cycled, as a record; zeros without bytes.
template <class Record>
Record FromBytes(std::span<const uint8_t> bytes, size_t start) {
    // Zeroed first because empty input skips the loop, where the modulo would otherwise divide by
    // zero. With three bytes and a start of 4, the record begins with byte 1, then 2, 0, 1 and so
    // on.
    std::array<uint8_t, sizeof(Record)> raw{};
    if (!bytes.empty())
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = bytes[(start + i) % bytes.size()];
    Record record;
    std::memcpy(static_cast<void*>(&record), raw.data(), raw.size());
    return record;
}

// Both ends are inclusive. Taking 64 bits keeps a large unsigned 32-bit value large: 4,294,967,295
// fails an upper bound instead of turning into -1.
bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// The first promise the member record breaks, as the game table reads it.
std::string ReadMember(const OnlineRoomMember& member) {
    const std::string name = member.GetPlayerName();
    if (name.size() > OnlineRoomMember::kNameBytes || !vorlin::IsValidUtf8(name)) return "name";
    const OnlinePlayRecord card = member.Card();
    if (card.rank > OnlinePlayRecord::kTopRank) return "rank";
    if (!InRange(card.bestFighterId, 0, kLastFighter)) return "best fighter";
    if (!InRange(application::PlayerLevelFromPoints(card.playerPoints), 0, kTopPlayerLevel) ||
        !InRange(application::PlayerLevelFromPoints(card.bestFighterPoints), 0, kTopPlayerLevel))
        return "level";
    // The cast drops the fraction, so a ratio of 0.999 is judged as 99.
    if (!InRange(static_cast<int64_t>(card.RankedCompletionRatio() * 100.0f), 0, 100)) return "completion";
    // The empty-place marker is accepted beside the real fighter ids; the entries are unsigned, so
    // only the upper end needs a test.
    for (const uint8_t fighter : member.team)
        if (fighter > kLastFighter && fighter != OnlineRoomMember::kNoFighter) return "team";
    if (!InRange(member.netLevel, 0, application::kAnyNetLevel)) return "net level";
    if (!InRange(member.readiness, OnlineRoomMember::kWait, OnlineRoomMember::kStart)) return "readiness";
    if (!InRange(member.present, 0, 1)) return "present";
    return {};
}

// The first promise the player data breaks, as the battle and the replay read it.
std::string ReadPlayerData(const OnlineGamePlayerData& block) {
    for (const uint16_t entry : block.team) {
        const application::TeamEntryTriple triple = application::UnpackColourTriples(entry);
        if (!InRange(triple.fighter, -1, kLastFighter) || !InRange(triple.colour, 0, kColourLimit - 1)) return "team";
        // An empty entry has one accepted form, the bits that packing a default triple gives.
        // Other bits that also unpack to fighter -1 are reported.
        if (triple.fighter == -1 && entry != application::PackTeamEntries({{{}, {}, {}}})[0]) return "empty team entry";
    }
    for (int32_t fighter = 0; fighter < OnlineGamePlayerData::kFighters; ++fighter) {
        for (int32_t slot = 0; slot < OnlineGamePlayerData::kColourSlots; ++slot) {
            const application::PackedColourValues values = application::UnpackMemberCustomColours(block, fighter, slot);
            for (const auto& group : values.groups)
                for (const uint8_t value : group)
                    if (value > kTopColourValue) return "colour value";
            // The records lie fighter by fighter: fighter 1's slot 0 directly follows fighter 0's
            // last slot.
            const size_t at = static_cast<size_t>(fighter * OnlineGamePlayerData::kColourSlots + slot);
            // Packing the unpacked values must give back the stored bits, which catches stray bits
            // that unpacking drops and the value check above cannot see.
            if (application::PackColourRecord(values) != block.colours[at]) return "colour record bits";
        }
    }
    if (!InRange(block.contentFlags, 0, OnlineGamePlayerData::kAllContent)) return "content flags";
    return {};
}

}  // namespace

// The player data is taken from where the member record ended, so a long enough input fills the
// two with different bytes. Both are clamped before either is read, and the player data is read
// only if the member record kept its promises.
Outcome ClampAndRead(std::span<const uint8_t> bytes) {
    OnlineRoomMember member = FromBytes<OnlineRoomMember>(bytes, 0);
    OnlineGamePlayerData block = FromBytes<OnlineGamePlayerData>(bytes, sizeof(OnlineRoomMember));
    application::ClampPeerMember(member);
    application::ClampPeerPlayerData(block);
    Outcome outcome;
    outcome.broken = ReadMember(member);
    if (outcome.broken.empty()) outcome.broken = ReadPlayerData(block);
    if (!outcome.broken.empty()) return outcome;

    // The second clamp works on copies, leaving the first result to compare with.
    OnlineRoomMember again = member;
    OnlineGamePlayerData blockAgain = block;
    application::ClampPeerMember(again);
    application::ClampPeerPlayerData(blockAgain);
    // Comparing raw bytes also covers fields that the reads above never look at.
    if (std::memcmp(&again, &member, sizeof(member)) != 0) outcome.broken = "member clamp not settled";
    if (std::memcmp(&blockAgain, &block, sizeof(block)) != 0) outcome.broken = "player data clamp not settled";
    return outcome;
}

}  // namespace member_fuzz
