// A matched command row under the body's own queries: conditions 1 and 2 need their event posted
// to the body this frame, and an exclusion name refuses the row while a child of that name is out.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fighter/player_port.h"
#include "fighter/rules_step.h"
#include "player_side_fixture.h"

namespace player_side_test {
namespace {

using application::CommandEntryRecord;
using application::EngineEvent;

constexpr int32_t kLandingId = 120;
constexpr int32_t kScreenEdgeHitId = 121;
constexpr int32_t kRecoveryId = 300;

// A body with the events posted to it this frame and the named children out beside it.
class ConditionBody final : public AnimDelegateBase {
public:
    void PostEvent(int32_t id) override { requests.push_back(id); }
    bool HasPostedEvent(int32_t id) const override { return posted.count(id) != 0; }
    bool HasNamedSibling(std::string_view name) const override { return siblings.count(std::string(name)) != 0; }

    std::set<int32_t> posted;
    std::set<std::string> siblings;
    std::vector<int32_t> requests;
};

class CommandConditionTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        application::EngineEventIds[static_cast<size_t>(EngineEvent::kLanding)] = kLandingId;
        application::EngineEventIds[static_cast<size_t>(EngineEvent::kScreenEdgeHit)] = kScreenEdgeHitId;
    }
};

TEST_F(CommandConditionTest, ARowIsPerformedOnlyWhenTheBodyMeetsItsConditionAndExclusion) {
    struct Case {
        const char* what;
        int32_t condition;
        const char* exclusion;
        std::set<int32_t> posted;
        std::set<std::string> siblings;
        bool performed;
    };
    const Case cases[] = {
        {"recovery on landing", 1, "", {kLandingId}, {}, true},
        {"recovery in the air", 1, "", {}, {}, false},
        {"recovery on a screen-edge hit", 1, "", {kScreenEdgeHitId}, {}, false},
        {"screen-edge condition met", 2, "", {kScreenEdgeHitId}, {}, true},
        {"screen-edge condition unmet", 2, "", {kLandingId}, {}, false},
        {"no ball out", 0, "ball*", {}, {"shot*"}, true},
        {"a ball is out", 0, "ball*", {}, {"ball*"}, false},
    };
    for (const Case& c : cases) {
        ConditionBody body, opponent;
        body.posted = c.posted;
        body.siblings = c.siblings;
        ResetSides();
        Side(0).SetDelegate(&body);
        Side(1).SetDelegate(&opponent);
        CommandEntryRecord entry;
        entry.event = kRecoveryId;
        entry.condition = c.condition;
        entry.objectName = c.exclusion;
        Side(0).OnCommand(entry);
        EXPECT_EQ(body.requests, c.performed ? std::vector<int32_t>{kRecoveryId} : std::vector<int32_t>{}) << c.what;
        ResetSides();
    }
}

}  // namespace
}  // namespace player_side_test
