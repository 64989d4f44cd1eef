// A matched command row asked of a real fighter body: conditions 1 and 2 need their event posted to
// the body since its last tick (the recovery roll's row is met only on the frame the body lands),
// and an exclusion name refuses the row while a named child of the body is out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fighter/player_port.h"
#include "fighter/rules_step.h"
#include "fighter_fixture.h"
#include "player_side_fixture.h"

namespace player_side_test {
namespace {

using application::CommandEntryRecord;
using application::EngineEvent;
using fighter_test::AnimObjListPtr;

constexpr int32_t kLandingId = 120;
constexpr int32_t kScreenEdgeHitId = 121;
constexpr int32_t kRecoveryId = 43;

// A falling body whose recovery event leads to a roll, and its named attack child "ball".
constexpr const char* kBodyBank = R"(
actions = {
  { category = 4, { 0 }, 1 },
  { category = 0, { 12 } },
  { category = 3, { 0 }, 1 },
}
objects = {
  body = { states = { { [43] = 2 }, {} }, behaviors = { function(self) return 1 end, function(self) return 2 end } },
  ball = { states = { {} }, behaviors = { function(self) return 3 end } },
}
)";

class CommandConditionTest : public PlayerSideTest, protected fighter_test::ObjectWorld {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        Start();
        application::EngineEventIds[static_cast<size_t>(EngineEvent::kLanding)] = kLandingId;
        application::EngineEventIds[static_cast<size_t>(EngineEvent::kScreenEdgeHit)] = kScreenEdgeHitId;
        bank_ = LoadBank("test/condition", kBodyBank);
    }
    void TearDown() override {
        bank_.Reset();
        Stop();
        PlayerSideTest::TearDown();
    }

    application::AnimObjBankPtr bank_;
};

TEST_F(CommandConditionTest, ARowIsPerformedOnlyWhenTheBodyMeetsItsConditionAndExclusion) {
    struct Case {
        const char* what;
        int32_t condition;
        const char* exclusion;
        std::function<void(application::AnimObj& body)> arrange;
        bool performed;
    };
    auto post = [](int32_t id) { return [id](application::AnimObj& body) { body.Proxy().PostEvent(id); }; };
    auto nothing = [](application::AnimObj&) {};
    auto launch = [](application::AnimObj& body) { body.CreateObject("ball", 0, 0, false, false); };
    const Case cases[] = {
        {"recovery on landing", 1, "", post(kLandingId), true},
        {"recovery in the air", 1, "", nothing, false},
        {"recovery on a screen-edge hit", 1, "", post(kScreenEdgeHitId), false},
        {"screen-edge condition met", 2, "", post(kScreenEdgeHitId), true},
        {"screen-edge condition unmet", 2, "", post(kLandingId), false},
        {"no ball out", 0, "ball*", nothing, true},
        {"a ball is out", 0, "ball*", launch, false},
        {"a ball is out, by its whole name", 0, "ball", launch, false},
        {"another name excluded", 0, "wave*", launch, true},
    };
    for (const Case& c : cases) {
        AnimObjListPtr list = bank_->CreateObject(vorlin::VrMakeRef<fighter_test::RecordingHook>(), "body", false);
        application::AnimObj& body = *list->Front();
        list->Update();  // the fall starts; nothing posted since
        c.arrange(body);
        ResetSides();
        Body opponent;
        Side(0).SetDelegate(&body.Proxy());
        Side(1).SetDelegate(&opponent);
        CommandEntryRecord entry;
        entry.event = kRecoveryId;
        entry.condition = c.condition;
        entry.objectName = c.exclusion;
        Side(0).OnCommand(entry);
        list->Update();
        EXPECT_EQ(body.Proxy().ActionCategory() == 0, c.performed) << c.what << ": the body rolls";
        ResetSides();
    }
}

}  // namespace
}  // namespace player_side_test
