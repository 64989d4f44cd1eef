#include "app/layer_policies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "online/online_matching.h"
#include "save/owner_setting.h"

namespace {

using application::GamePause;
using application::OnlineMatching;
using application::OwnerSetting;

class ScriptedOnline : public OnlineMatching {
public:
    bool IsBusy() const override { return busy; }
    int GetRoomMemberCount() const override { return members; }
    bool IsInGame() const override { return inGame; }
    bool IsGameSync() const override { return sync; }
    bool IsGameSyncWaitFrame() const override { return waitFrame; }
    bool busy = false;
    int members = 0;
    bool inGame = false;
    bool sync = false;
    bool waitFrame = false;
};

class LayerPoliciesTest : public ::testing::Test {
protected:
    void SetUp() override { OnlineMatching::Install(&online_); }
    void TearDown() override {
        OnlineMatching::Install(nullptr);
        OwnerSetting::Instance().SetFrameRate(0);
    }

    ScriptedOnline online_;
};

struct FrameSkipCase {
    const char* name;
    int32_t frameRate;
    bool onlineGame;
    bool maySkip;
    friend void PrintTo(const FrameSkipCase& c, std::ostream* os) { *os << c.name; }
};

class FramesMaySkipTest : public LayerPoliciesTest, public ::testing::WithParamInterface<FrameSkipCase> {};

TEST_P(FramesMaySkipTest, AFixedFrameRateSkipsOnlyInOnlineGames) {
    const FrameSkipCase& c = GetParam();
    OwnerSetting::Instance().SetFrameRate(c.frameRate);
    online_.inGame = c.onlineGame;
    EXPECT_EQ(application::FramesMaySkip(), c.maySkip);
}

INSTANTIATE_TEST_SUITE_P(Settings, FramesMaySkipTest,
                         ::testing::Values(FrameSkipCase{"EstimateAlways", 0, false, true},
                                           FrameSkipCase{"FixedOffline", 1, false, false},
                                           FrameSkipCase{"FixedOnlineGame", 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pause sees the matching's room: a stalled lockstep frame keeps the hold as it is.
TEST_F(LayerPoliciesTest, ThePauseSeesTheMatchingRoom) {
    online_.members = 2;
    online_.sync = true;
    online_.waitFrame = true;
    GamePause pause;
    pause.SetOnlineRoomQuery(&application::MatchingRoom);
    pause.SetHoldFrames(5);
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_EQ(pause.GetHoldFrames(), 5u);
    online_.waitFrame = false;
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_EQ(pause.GetHoldFrames(), 4u);
}

}  // namespace
