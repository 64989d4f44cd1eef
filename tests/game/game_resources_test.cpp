// Resource preparation: each owner's files are requested once however often the scripts prepare,
// a data file that cannot be loaded (the command table's included) keeps its owner unbuilt and the
// resources unready and is named in the log as one the game cannot do without, a second
// preparation leaves one sound-bank set, whose banks the sound kit loads once, and a bank of it
// that fails keeps the resources unready with the bank, its file and why as their failure.
#include "game/game_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fighter/commands/command_table_factory.h"
#include "script/named_event.h"
#include "script/script_host.h"
#include "script_world.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "sound_kit.h"
#include "sound_settle.h"
#include "test_folder.h"

namespace {

using application::GameResources;

// The files the preparation waits for, apart from the fighter events and the command table.
constexpr const char* kOtherGatingFiles[] = {"fighter/ai_config.lua", "script/ai.lua", "ui/translate.lua",
                                             "fighter/collision_table.lua", "ui/image_position.lua"};

class GameResourcesTest : public script_test::ScriptWorld {
protected:
    void SetUp() override {
        ScriptWorld::SetUp();
        application::MainLuaState = application::LuaState::Create();
        for (const char* path : kOtherGatingFiles) opener_->Put(path, "-- data\n");
    }
    void TearDown() override {
        ScriptWorld::TearDown();
        application::MainLuaState.Reset();
    }
};

// One process-wide preparation per test binary: the owners stay started for the process's life.
TEST_F(GameResourcesTest, PreparingTwiceLoadsEachFileOnceAndMissingFilesKeepItUnready) {
    // The sound kit has every bank of the set but the announcer's voices.
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("resource-sounds");
    const gravnor_test::TestSoundKit sound(folder, {"Init", "bgm", "system_se"});
    ASSERT_TRUE(sound.Started());
    snd::test::record(true);
    GameResources resources;
    EXPECT_FALSE(resources.IsReady()) << "before any preparation there is no sound-bank set";
    EXPECT_EQ(resources.Failure(), "");

    resources.Prepare();
    Frames(5);
    const int opensAfterFirst = opener_->opens.load();
    EXPECT_EQ(opensAfterFirst, 7) << "five present files, the missing command table and event list, once each";
    EXPECT_EQ(opener_->OpenedPaths(),
              (std::vector<std::string>{"fighter/ai_config.lua", "script/ai.lua", "ui/translate.lua",
                                        "fighter/command_table.lua", "fighter/Game_event.lua",
                                        "fighter/collision_table.lua", "ui/image_position.lua"}))
        << "the owners start in order: opponents, translations, command tables, events, collision, images";

    resources.Prepare();
    Frames(5);
    EXPECT_EQ(opener_->opens.load(), opensAfterFirst) << "a second preparation starts no loader again";
    EXPECT_TRUE(resources.HasSoundBanks());
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_EQ(application::WwiseBank::PendingLoads().load(), 0);
    std::vector<std::string> requests;
    for (const std::string& line : snd::test::take_record())
        if (line.starts_with("bank ") && line.find(" -> ") != std::string::npos) requests.push_back(line);
    EXPECT_EQ(requests,
              (std::vector<std::string>{"bank load Init -> accepted", "bank load bgm -> accepted",
                                        "bank load system_se -> accepted", "bank load announce_voice -> accepted"}))
        << "the new set shares the old set's banks: nothing is unloaded or loaded again";
    snd::test::record(false);

    EXPECT_EQ(resources.Failure().rfind("sound bank announce_voice (sound/", 0), 0u)
        << "a bank that failed is the resources' failure: " << resources.Failure();
    EXPECT_NE(resources.Failure().find("not_found"), std::string::npos) << resources.Failure();
    EXPECT_FALSE(application::CommandTableFactory::Instance().IsBuilt()) << "no command table, no fallback";
    EXPECT_FALSE(application::NamedEvent::GetInstance().IsBuilt());
    EXPECT_FALSE(resources.IsReady());
    const std::string log = TakeLog();
    for (const char* missing : {"fighter/command_table.lua", "fighter/Game_event.lua"}) {
        EXPECT_NE(log.find("data file \"" + std::string(missing) + "\": it did not load\n"), std::string::npos)
            << missing << " is a file the game cannot do without:\n"
            << log;
    }
    EXPECT_EQ(log.find("ai_config"), std::string::npos) << "only the missing files are named";

    Frames(3);
    const std::string later = TakeLog();
    EXPECT_EQ(later.find("Game_event"), std::string::npos) << "the failure is named once";
    EXPECT_EQ(later.find("command_table"), std::string::npos) << "the failure is named once";
    std::filesystem::remove_all(folder);
}

}  // namespace
