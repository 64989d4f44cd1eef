// Resource preparation: each owner's files are requested once however often the scripts prepare,
// and a data file that cannot be loaded keeps the resources unready and is named in the log.
#include "game/game_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fighter/command_table_factory.h"
#include "script/named_event.h"
#include "script/script_host.h"
#include "script_world.h"

namespace {

using application::GameResources;

// The files the preparation waits for, apart from the fighter events.
constexpr const char* kOtherGatingFiles[] = {"fighter/ai_config.lua",       "script/ai.lua",
                                             "fighter/command_table.lua",   "ui/translate.lua",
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
TEST_F(GameResourcesTest, PreparingTwiceLoadsEachFileOnceAndAMissingEventFileKeepsItUnready) {
    GameResources resources;
    EXPECT_FALSE(resources.IsReady()) << "before any preparation there is no sound-bank set";

    resources.Prepare();
    Frames(5);
    const int opensAfterFirst = opener_->opens.load();
    EXPECT_EQ(opensAfterFirst, 7) << "six present files and the missing event list, once each";
    EXPECT_EQ(opener_->OpenedPaths(),
              (std::vector<std::string>{"fighter/ai_config.lua", "script/ai.lua", "ui/translate.lua",
                                        "fighter/command_table.lua", "fighter/Game_event.lua",
                                        "fighter/collision_table.lua", "ui/image_position.lua"}))
        << "the owners start in order: opponents, translations, command tables, events, collision, images";

    resources.Prepare();
    Frames(5);
    EXPECT_EQ(opener_->opens.load(), opensAfterFirst) << "a second preparation starts no loader again";
    EXPECT_TRUE(resources.HasSoundBanks());

    EXPECT_TRUE(application::CommandTableFactory::Instance().IsBuilt()) << "the command tables build themselves";
    EXPECT_FALSE(application::NamedEvent::GetInstance().IsBuilt());
    EXPECT_FALSE(resources.IsReady()) << "everything else is in, the fighter events never arrive";
    const std::string log = TakeLog();
    EXPECT_NE(log.find("data file \"fighter/Game_event.lua\": it did not load"), std::string::npos) << log;
    EXPECT_EQ(log.find("ai_config"), std::string::npos) << "only the missing file is named";

    Frames(3);
    EXPECT_EQ(TakeLog().find("Game_event"), std::string::npos) << "the failure is named once";
}

}  // namespace
