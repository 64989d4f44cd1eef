// The team record: appending, searching, the colour rules and the reordering of members.
#include "battle/match/team_record.h"

#include <algorithm>
#include <utility>

#include "battle/match/scene_mode.h"

namespace application {
namespace {

// Each alternative version and the fighter it stands for.
struct FighterAlias {
    int32_t alias;
    int32_t base;
};
constexpr FighterAlias kFighterAliases[] = {{30, 6}, {35, 3}, {36, 20}};

// The colour after another member took it: the next standard palette.
constexpr int32_t NextStandardColour(int32_t colour) { return (colour + 1) % TeamRecord::kStandardColourCount; }

// Requests to avoid a colour: the colour plus 10, up to 19; 20 and above ask for the default.
constexpr int32_t kAvoidColourEnd = 20;

}  // namespace

int32_t TeamRecord::BaseFighter(int32_t fighterId) {
    for (const FighterAlias& alias : kFighterAliases) {
        if (alias.alias == fighterId) return alias.base;
    }
    return fighterId;
}

int32_t TeamRecord::Append(int32_t fighterId, uint32_t colour, bool undecided) {
    // Set before the full check, so a rejected fourth member also leaves the front index at 3,
    // where HasFrontMember is false.
    frontIndex = count;
    if (count >= kMaxMembers) return -1;
    TeamMember& member = members[count];
    member.substituted = false;
    member.colourUndecided = undecided;
    // A decided colour wraps into 0 to 14, so 17 is stored as 2. An undecided one must bypass
    // this: 91 would become 1 and look like a real palette.
    member.colour = static_cast<uint16_t>(undecided ? colour : colour % kColourCount);
    // The unsigned cast lets one comparison reject both ends: -1 becomes a huge number, fails the
    // test and is stored as 0.
    member.fighterId = static_cast<int16_t>(static_cast<uint32_t>(fighterId) < kFighterCount ? fighterId : 0);
    member.selectedOrder = static_cast<uint16_t>(count);
    ++count;
    frontIndex = count;
    return static_cast<int32_t>(count - 1);
}

int32_t TeamRecord::Find(int32_t fighterId) const {
    const int32_t base = BaseFighter(fighterId);
    for (uint32_t i = 0; i < count; ++i) {
        if (BaseFighter(members[i].fighterId) == base) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TeamRecord::FindExact(bool alternative, int32_t fighterId, int32_t colour) const {
    for (uint32_t i = 0; i < count; ++i) {
        const TeamMember& member = members[i];
        if (member.fighterId == fighterId && member.colour == colour && member.alternative == alternative)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool TeamRecord::ResolveColour(int32_t fighterId, int32_t colour, bool alternative) {
    bool changed = false;
    const bool keepsEditColours = IsSceneModeByName("online") || IsSceneModeByName("replay");
    for (uint32_t i = 0; i < count; ++i) {
        TeamMember& member = members[i];
        if (member.fighterId != fighterId) continue;
        member.alternative = alternative;
        // Comes first so that a clash moves to a standard palette whatever range the colour is in:
        // 4 becomes 5, 9 wraps to 0, and edit slot 12 becomes 3.
        if (colour == member.colour) {
            member.colour = static_cast<uint16_t>(NextStandardColour(colour));
        } else if (colour >= kStandardColourCount && colour < kAvoidColourEnd) {
            // Only the last digit counts: 13 avoids palette 3 by taking 0, and 10 avoids palette 0
            // by taking 1.
            member.colour = colour % kStandardColourCount != 0 ? 0 : 1;
        } else if (colour >= 0 && colour < kStandardColourCount) {
            if (!member.colourUndecided) continue;
            member.colour = static_cast<uint16_t>(colour);
        } else if (!keepsEditColours) {
            member.colour = 0;
            member.alternative = false;
        }
        // Also reached when an online game or a replay keeps the colour, so that member is settled
        // and counts as changed.
        member.colourUndecided = false;
        changed = true;
    }
    return changed;
}

void TeamRecord::SortBySelectedOrder() {
    frontIndex = count;
    const uint32_t present = std::min(count, kMaxMembers);
    for (uint32_t i = 0; i < present; ++i) {
        // The inner loop starts at 0, not at i + 1, and still gives ascending order: after pass i
        // the first i + 1 members are sorted. Orders 2, 0, 1 become 0, 2, 1 and then 0, 1, 2.
        for (uint32_t j = 0; j < present; ++j) {
            if (members[i].selectedOrder < members[j].selectedOrder) std::swap(members[i], members[j]);
        }
    }
}

void TeamRecord::Clear() {
    count = frontIndex = 0;
    randomTeam = false;
    for (TeamMember& member : members) {
        member.selectedOrder = 0;
        member.substituted = false;
        member.colourUndecided = false;
    }
}

void TeamRecord::RotateRetiredBehind() {
    const uint32_t present = std::min(count, kMaxMembers);
    const uint32_t retired = std::min(frontIndex, present);
    // A, B, C with a front index of 1 become B, C, A. Each member carries its selectedOrder along,
    // so SortBySelectedOrder can restore the chosen order.
    std::rotate(members.begin(), members.begin() + retired, members.begin() + present);
}

}  // namespace application
