// Team records: appending and substituting, colour clashes between the two sides, the order of
// members through a match, and the random pick drawn from the game generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/match/team_record.h"
#include "script/game_random.h"
#include "ui/gfx_dispatcher.h"

namespace {

using application::BattleProfile;
using application::TeamRecord;

// Remembers the colour-edit slots asked about; no fighter has an alternative palette.
class ColourEditRules final : public application::BattleRules {
public:
    bool ColourEditAlternative(int32_t, int32_t slot, bool) const override {
        slots.push_back(slot);
        return editAlternative;
    }
    bool editAlternative = false;
    mutable std::vector<int32_t> slots;
};

// Collects the names of the UI events.
class EventListener final : public application::GFX_dispatcherHook {
public:
    void Dispatch(const char* name, const application::GFX_Value*, int) override { events.emplace_back(name); }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    std::vector<std::string> events;
};

class TeamTest : public testing::Test {
protected:
    void SetUp() override {
        BattleProfile::InstallRules(&rules);
        profile.Side(0) = profile.Side(1) = {};
        profile.InstallRandomSelectAvatarSet({});
        listener.JoinUIEvents();
    }
    void TearDown() override {
        BattleProfile::InstallRules(nullptr);
        application::SetSceneModeByName("");
        profile.Side(0) = profile.Side(1) = {};
        profile.InstallRandomSelectAvatarSet({});
    }
    TeamRecord& Team(int side) { return profile.Side(side).team; }
    BattleProfile& profile = BattleProfile::Instance();
    ColourEditRules rules;
    EventListener listener;
};

// Each row: the scene mode, whether each side is played by a human, the colours in which side 1
// and then side 0 pick fighter 5; the colours each side's member ends with, side 0's alternative
// flag and whether the UI hears "NodeEventIsAlternativeColor".
struct ClashCase {
    const char* mode;
    bool human0;
    bool human1;
    int32_t colour1;
    int32_t colour0;
    int32_t after1;
    int32_t after0;
    bool alternative0;
    bool alternativeEvent;
};

TEST_F(TeamTest, ColourClashesBetweenTheSidesMoveTheLaterOrTheComputerAside) {
    const ClashCase table[] = {
        {"arcade", true, false, 0, 0, 1, 0, false, false},    // the computer's member moves on
        {"arcade", true, false, 4, 12, 0, 12, false, false},  // a colour-edit choice sends it to 0
        {"arcade", true, false, 4, 10, 1, 10, false, false},  // or to 1 for slot 10
        {"versus", true, true, 3, 3, 3, 0, false, false},     // the second human falls to 0
        {"versus", true, true, 0, 0, 0, 1, false, false},     // or to 1 from colour 0
        {"versus", true, true, 3, 4, 3, 4, false, false},     // no clash
        {"versus", true, true, 12, 12, 12, 0, false, true},   // the same colour-edit slot
        {"online", true, true, 12, 12, 12, 12, true, true},   // kept online and in replays
        {"replay", true, true, 12, 12, 12, 12, true, true},
    };
    for (const ClashCase& row : table) {
        const std::string what = std::string(row.mode) + " " + std::to_string(row.colour1) + "/" +
                                 std::to_string(row.colour0) + (row.human1 ? " human" : " computer");
        application::SetSceneModeByName(row.mode);
        profile.Side(0) = profile.Side(1) = {};
        listener.events.clear();
        profile.Side(0).gameState = row.human0 ? BattleProfile::kPlaying : BattleProfile::kReady;
        profile.Side(1).gameState = row.human1 ? BattleProfile::kPlaying : BattleProfile::kReady;
        profile.TeamAppendMember(5, 1, row.colour1, false, true);
        profile.TeamAppendMember(5, 0, row.colour0, false, true);
        EXPECT_EQ(row.after1, profile.TeamMemberColor(1, 0)) << what;
        EXPECT_EQ(row.after0, profile.TeamMemberColor(0, 0)) << what;
        EXPECT_EQ(row.alternative0, Team(0).members[0].alternative) << what;
        EXPECT_EQ(row.alternativeEvent ? 1 : 0, listener.Count("NodeEventIsAlternativeColor")) << what;
        EXPECT_EQ(2, listener.Count("NodeEventCharaSelExcludeColor")) << what;
    }
}

TEST_F(TeamTest, TeamChangeReducesColoursAndRefusesMembersOutsideTheTeam) {
    profile.TeamAppendMember(5, 0, 0, false, false);
    listener.events.clear();
    profile.UpdateTeamChange(0, 3, 0, false);  // no fourth member
    profile.UpdateTeamChange(2, 0, 0, false);  // no third side
    EXPECT_TRUE(listener.events.empty());
    rules.slots.clear();
    for (uint32_t colour : {27u, 40u, 0xFFFFFFFFu}) profile.UpdateTeamChange(0, 0, colour, false);
    EXPECT_EQ((std::vector<int32_t>{2, 0}), rules.slots);  // 27 -> slot 12, 40 -> slot 10; 2^32-1 -> 0
    EXPECT_EQ(3, listener.Count("NodeEventCharaSelExcludeColor"));
}

// Each row: the fighter id and colour appended and whether the colour is undecided; the stored
// fighter id and colour.
struct AppendCase {
    int32_t fighterId;
    uint32_t colour;
    bool undecided;
    int16_t storedId;
    uint16_t storedColour;
};

TEST_F(TeamTest, AppendStoresReducedColoursAndInRangeIdsAndAFullTeamStillMovesTheFront) {
    const AppendCase table[] = {
        {4, 16, false, 4, 1}, {4, 14, false, 4, 14}, {4, 91, true, 4, 91}, {40, 3, false, 0, 3}, {-2, 3, false, 0, 3},
    };
    for (const AppendCase& row : table) {
        TeamRecord team;
        EXPECT_EQ(0, team.Append(row.fighterId, row.colour, row.undecided));
        EXPECT_EQ(row.storedId, team.members[0].fighterId) << row.fighterId;
        EXPECT_EQ(row.storedColour, team.members[0].colour) << row.colour;
        EXPECT_EQ(row.undecided, team.members[0].colourUndecided);
    }
    TeamRecord team;
    for (int32_t id : {1, 2, 3}) team.Append(id, 0, false);
    team.frontIndex = 0;
    EXPECT_EQ(-1, team.Append(4, 0, false));
    EXPECT_EQ(3u, team.count);
    EXPECT_EQ(3u, team.frontIndex);  // a failed append still moves the front index
}

TEST_F(TeamTest, AnAliasOfAHeldFighterIsSubstitutedByARandomPick) {
    profile.TeamAppendMember(30, 0, 0, false, false);
    profile.TeamAppendMember(6, 0, 0, false, false);
    profile.TeamAppendMember(99, 0, 0, false, false);
    const TeamRecord& team = Team(0);
    ASSERT_EQ(3u, team.count);
    EXPECT_FALSE(team.members[0].substituted);
    for (int i : {1, 2}) {
        EXPECT_TRUE(team.members[i].substituted);
        EXPECT_NE(6, TeamRecord::BaseFighter(team.members[i].fighterId));
    }
    EXPECT_NE(team.members[1].fighterId, team.members[2].fighterId);
    EXPECT_EQ(0, team.Find(6));
    EXPECT_EQ(0, team.Find(30));
    EXPECT_TRUE(profile.TeamContainsColour(0, 6, 0));
    EXPECT_EQ(-1, team.FindExact(false, 6, 0));
}

TEST_F(TeamTest, TheRandomPickPartitionsTheSetAndDrawsFromTheGameGenerator) {
    profile.TeamAppendMember(0, 0, 0, false, false);
    profile.TeamAppendMember(1, 0, 0, false, false);
    constexpr uint32_t kSeed = 20240;
    application::SeedGameRandom(kSeed);
    application::GameRandomGenerator copy(kSeed);
    copy.Next();  // seeding consumes the first draw
    const int32_t picked = profile.PickRandomAvatar(Team(0));
    std::vector<int32_t> expected = {37, 36};
    for (int32_t id = 2; id <= 35; ++id) expected.push_back(id);
    expected.push_back(1);
    expected.push_back(0);
    EXPECT_EQ(expected, profile.randomSelectSet);
    EXPECT_EQ(expected[copy.Next() % 36], picked);

    profile.InstallRandomSelectAvatarSet({4});
    TeamRecord holdsFour;
    holdsFour.Append(4, 0, false);
    EXPECT_EQ(0, profile.PickRandomAvatar(holdsFour));
    profile.InstallRandomSelectAvatarSet({40, -1});
    EXPECT_EQ(38u, profile.randomSelectSet.size());
    EXPECT_EQ(37, profile.randomSelectSet.back());
}

TEST_F(TeamTest, ATeamOfTwoSortsWithoutItsStaleThirdSlot) {
    TeamRecord team;
    for (int32_t id : {7, 8, 9}) team.Append(id, 0, false);
    team.Clear();  // slot 2 keeps fighter 9 with order 0
    team.Append(10, 0, false);
    team.Append(11, 0, false);
    team.members[0].selectedOrder = 1;
    team.members[1].selectedOrder = 0;
    team.SortBySelectedOrder();
    EXPECT_EQ(11, team.members[0].fighterId);
    EXPECT_EQ(10, team.members[1].fighterId);
    EXPECT_EQ(9, team.members[2].fighterId);
    EXPECT_EQ(2u, team.count);
    EXPECT_EQ(2u, team.frontIndex);
}

// Restoring members counts those the side chose as its online team-up choices (action kind 0, set
// to 1): every member on a full restore, the member that fights next on a restore at an index.
// Substituted members and random teams count nothing; a side left without a front member counts
// into the record of id -1.
TEST_F(TeamTest, RestoringMembersMarksTheChosenOnesAsTeamUpChoices) {
    constexpr int kAll = -1;
    struct Case {
        const char* what;
        bool randomTeam;
        int restoreAt;
        std::vector<int16_t> marked;
    } cases[] = {
        {"all", false, kAll, {7, 9}},
        {"all of a random team", true, kAll, {}},
        {"a chosen member", false, 0, {7}},
        {"a substituted member", false, 1, {}},
        {"a random team's member", true, 0, {}},
        {"beyond the retired, none left", false, 5, {-1}},
    };
    for (const Case& c : cases) {
        profile.Side(0) = {};
        TeamRecord& team = Team(0);
        for (int32_t id : {7, 8, 9}) team.Append(id, 0, false);
        team.members[1].substituted = true;
        team.randomTeam = c.randomTeam;
        if (c.restoreAt == kAll) {
            profile.TeamRestoreRetiredMember(0);
        } else {
            profile.TeamRestoreRetiredMemberAt(0, static_cast<uint32_t>(c.restoreAt));
        }
        std::vector<int16_t> marked;
        for (const auto& [id, record] : profile.Side(0).avatarPoints) {
            if (record.actionCounts[0] != 0) marked.push_back(id);
            EXPECT_LE(record.actionCounts[0], 1u) << c.what;
        }
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, c.marked) << c.what;
    }
    // Marking again sets the kind, it does not count up.
    profile.TeamRestoreRetiredMember(0);
    profile.TeamRestoreRetiredMember(0);
    EXPECT_EQ(profile.Side(0).avatarPoints.at(7).actionCounts[0], 1u);
}

TEST_F(TeamTest, MembersRetireAreRestoredAndRemovedInOrder) {
    for (int32_t id : {7, 8, 9}) profile.TeamAppendMember(id, 1, 0, false, false);
    profile.TeamRestoreRetiredMember(1);
    EXPECT_EQ(3, profile.TeamMembersLeft(1));
    profile.TeamRetireFrontMember(1);
    profile.TeamRetireFrontMember(1);
    EXPECT_EQ(9, profile.TeamAvailableMemberAvatar(1, 0));
    EXPECT_EQ(-1, profile.TeamAvailableMemberAvatar(1, 1));
    profile.TeamRestoreRetiredMemberAt(1, 0);  // 7 fights next
    EXPECT_EQ((std::vector<int32_t>{8, 7, 9}),
              (std::vector<int32_t>{profile.TeamMemberAvatar(1, 0), profile.TeamMemberAvatar(1, 1),
                                    profile.TeamMemberAvatar(1, 2)}));
    EXPECT_EQ(1u, Team(1).frontIndex);
    profile.TeamRestoreRetiredMember(1);  // 8 goes behind
    EXPECT_EQ(7, profile.TeamMemberAvatar(1, 0));
    EXPECT_EQ(8, profile.TeamMemberAvatar(1, 2));
    profile.TeamRetireFrontMember(1);
    profile.TeamRemoveRetiredMembers(1);
    EXPECT_EQ(2u, Team(1).count);
    EXPECT_EQ(9, profile.TeamMemberAvatar(1, 0));
    EXPECT_EQ(-1, profile.TeamMemberAvatar(1, 2));
    EXPECT_EQ(0, profile.TeamMemberColor(1, 2));
    profile.TeamRetireAllMembers(1);
    EXPECT_EQ(0, profile.TeamMembersLeft(1));
    profile.TeamDisband(1);
    EXPECT_EQ(0u, Team(1).count);
}

}  // namespace
