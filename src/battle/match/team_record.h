// A side's team: up to three fighters in the order they were chosen, how many there are, which
// one fights now, and the colour rules that keep two members of the same fighter apart.
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

namespace application {

struct TeamMember {
    int16_t fighterId = 0;
    uint16_t colour = 0;         // 0 to 9 standard palettes, 10 to 14 colour-edit slots, 90 + side undecided
    uint16_t selectedOrder = 0;  // the position at which the member was chosen
    bool substituted = false;    // the program replaced the requested fighter by a random one
    bool colourUndecided = false;
    bool alternative = false;  // the fighter's alternative palette
};

class TeamRecord {
public:
    static constexpr uint32_t kMaxMembers = 3;
    static constexpr int32_t kFighterCount = 38;
    // Standard palettes are below this; colour-edit slots run from it up to the colour count.
    static constexpr int32_t kStandardColourCount = 10;
    static constexpr int32_t kColourCount = 15;
    // An undecided member's colour is this plus its side.
    static constexpr int32_t kUndecidedColourBase = 90;

    // The base fighter of an alternative version (30, 35, 36), else the id itself.
    static int32_t BaseFighter(int32_t fighterId);

    // A new member behind the others, its colour reduced to the colour count unless undecided and
    // an id outside the fighters stored as 0; the front index moves behind it. The slot index, or
    // -1 for a full team (the front index still moves to 3).
    int32_t Append(int32_t fighterId, uint32_t colour, bool undecided);
    // The first member that is the same fighter (alternative versions count), or -1.
    int32_t Find(int32_t fighterId) const;
    // The first member with exactly the id, colour and alternative flag, or -1.
    int32_t FindExact(bool alternative, int32_t fighterId, int32_t colour) const;
    // Every member of exactly the fighter moves off the colour (or to it, when still undecided);
    // whether any member changed.
    bool ResolveColour(int32_t fighterId, int32_t colour, bool alternative);
    // The members in the order they were chosen; all of them available.
    void SortBySelectedOrder();
    // No members; ids, colours and alternative flags stay in the slots.
    void Clear();
    // The retired members go behind the available ones, each group in its order.
    void RotateRetiredBehind();
    // Whether a member stands at the front (not every member retired).
    bool HasFrontMember() const { return frontIndex < count && frontIndex < kMaxMembers; }

    std::array<TeamMember, kMaxMembers> members{};
    uint32_t count = 0;
    uint32_t frontIndex = 0;  // members before it are retired
    bool randomTeam = false;
};

}  // namespace application
