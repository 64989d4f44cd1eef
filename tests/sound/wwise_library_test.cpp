// The script library "Wwise" on the real sound kit (manual output): what each call asks of the kit,
// read from the kit's call record, with names given as strings, as numbers and as other values.
#include "sound/wwise_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "script/script_host.h"
#include "script_fixture.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "sound_kit.h"
#include "test_folder.h"

namespace {

using ::testing::ElementsAreArray;

// A script state with "Wwise" registered, the kit started and the script sound object made.
class WwiseLibraryTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        folder_ = gravnor_test::FreshTestFolder("wwise-library");
        kit_ = std::make_unique<gravnor_test::TestSoundKit>(folder_, std::vector<std::string>{});
        ASSERT_TRUE(kit_->Started());
        soundObject_ = application::WwiseIntegrator::Instance().CreateGameObject();
        application::ScriptSoundObjectId = soundObject_->GetID();
        state_->RegisterLibrary("Wwise", application::kWwiseLibraryEntries);
        lua_settop(L, 0);
        snd::test::record(true);
    }
    void TearDown() override {
        snd::test::record(false);
        snd::test::take_record();
        application::ScriptSoundObjectId = 0;
        soundObject_.reset();
        kit_.reset();
        std::filesystem::remove_all(folder_);
        ScriptTest::TearDown();
    }

    // The kit's record lines of the code's calls.
    std::vector<std::string> Calls(const std::string& code) {
        snd::test::take_record();
        EXPECT_EQ(ErrorOf(code.c_str()), "") << code;
        return snd::test::take_record();
    }
    std::string Object() const { return "obj=" + std::to_string(application::ScriptSoundObjectId); }

    std::filesystem::path folder_;
    std::unique_ptr<gravnor_test::TestSoundKit> kit_;
    std::unique_ptr<application::WwiseGameObject> soundObject_;
};

// Switches and events go to the script sound object, states are global, parameters are set and
// reset on every object at once on a linear curve; numbers are names too.
TEST_F(WwiseLibraryTest, EachFunctionAsksTheKitOnTheScriptSoundObjectOrEveryObject) {
    const struct {
        const char* code;
        std::vector<std::string> record;
    } cases[] = {
        {"Wwise.Switch('music', 'bgm_title')", {"switch music=bgm_title " + Object()}},
        {"Wwise.SetState('pause', 'on')", {"state pause=on"}},
        {"Wwise.PostEvent('se_cursor')", {"post se_cursor " + Object() + " -> 0 unknown-event"}},
        {"Wwise.PostEvent(12)", {"post 12 " + Object() + " -> 0 unknown-event"}},
        {"Wwise.SetRTPC('volume_parameter_bgm', 12)", {"param volume_parameter_bgm=12 obj=all ms=0 linear"}},
        {"Wwise.SetRTPC('volume_parameter_bgm', '7.5')", {"param volume_parameter_bgm=7.5 obj=all ms=0 linear"}},
        {"Wwise.SetRTPC('volume_parameter_bgm', 'abc')", {"param volume_parameter_bgm=0 obj=all ms=0 linear"}},
        {"Wwise.SetRTPC('volume_parameter_bgm')", {"param volume_parameter_bgm=0 obj=all ms=0 linear"}},
        {"Wwise.ResetRTPC('volume_parameter_bgm')", {"reset volume_parameter_bgm obj=all ms=0 linear"}},
        {"Wwise.ResetRTPC()", {}},
        {"Wwise.ResetRTPC({})", {}},
    };
    for (const auto& c : cases) EXPECT_THAT(Calls(c.code), ElementsAreArray(c.record)) << c.code;
}

// A name that is no string or number reaches the kit as no name: it refuses, nothing crashes.
TEST_F(WwiseLibraryTest, ANameThatIsNoStringReachesTheKitAsNoName) {
    const struct {
        const char* code;
        std::vector<std::string> record;
    } cases[] = {
        {"Wwise.Switch({}, 'x')", {"switch (null)=x " + Object() + " bad_param"}},
        {"Wwise.Switch('music')", {"switch music=(null) " + Object() + " bad_param"}},
        {"Wwise.SetState(true, 'x')", {"state (null)=x bad_param"}},
        {"Wwise.PostEvent(print)", {"post (null) " + Object() + " -> 0 null-name"}},
        {"Wwise.PostEvent()", {"post (null) " + Object() + " -> 0 null-name"}},
        {"Wwise.SetRTPC(nil, 3)", {"param (null)=3 obj=all ms=0 linear bad_param"}},
    };
    for (const auto& c : cases) EXPECT_THAT(Calls(c.code), ElementsAreArray(c.record)) << c.code;
}

}  // namespace
