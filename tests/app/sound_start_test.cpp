// Starting and stopping the sound kit: the start order, a failed step undone, game object ids, exit
// mid-run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"

namespace application {
namespace {

class NoDevice final : public vorlin::platform::DeviceFactoryBase {
public:
    std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return nullptr; }
};

class SoundStart : public ::testing::Test {
protected:
    void TearDown() override {
        WwiseIntegrator::Instance().Term();
        snd::test::set_faults("");
    }

    NoDevice factory_;
    vorlin::VrDevice device_{factory_};
};

TEST_F(SoundStart, StartsOnceAndStopsEverythingItStarted) {
    WwiseIntegrator& sound = WwiseIntegrator::Instance();
    ASSERT_TRUE(sound.Init(device_, "C:\\game\\data"));
    EXPECT_EQ(sound.LowLevelIO().BaseFolder(), "C:/game/data/");
    EXPECT_TRUE(snd::started());
    EXPECT_FALSE(sound.Init(device_, "/elsewhere/"));  // already started: nothing changes
    EXPECT_EQ(sound.LowLevelIO().BaseFolder(), "C:/game/data/");
    // Banks are found in the data folder's "sound" folder, language-specific sounds below it.
    const snd::OpenFlags bank{0, 0, false}, voice{0, 4, true};
    std::string path;
    ASSERT_EQ(sound.LowLevelIO().MakeFullPath("Init.bnk", &bank, snd::OpenMode::read, path), snd::Result::ok);
    EXPECT_EQ(path, "C:/game/data/sound/Init.bnk");
    ASSERT_EQ(sound.LowLevelIO().MakeFullPath("v.ogg", &voice, snd::OpenMode::read, path), snd::Result::ok);
    EXPECT_EQ(path, "C:/game/data/sound/Japanese/v.ogg");

    sound.Term();
    sound.Term();
    EXPECT_FALSE(sound.IsStarted());
    EXPECT_FALSE(snd::started());
    EXPECT_FALSE(snd::stream_manager_exists());
    EXPECT_FALSE(snd::memory_started());
}

TEST_F(SoundStart, AFailedStepStopsWhatHadStarted) {
    for (const char* fault : {"start=memory", "start=streams", "start=device", "start=engine", "start=codec",
                              "start=effect", "start=music"}) {
        SCOPED_TRACE(fault);
        snd::test::set_faults(fault);
        EXPECT_FALSE(WwiseIntegrator::Instance().Init(device_, "/game/"));
        EXPECT_FALSE(snd::started());
        EXPECT_FALSE(snd::stream_manager_exists());
        EXPECT_FALSE(snd::memory_started());
    }
    snd::test::set_faults("");
    EXPECT_TRUE(WwiseIntegrator::Instance().Init(device_, "/game/"));
}

// Game objects are registered with the kit while it runs; a deleted object's id is the next one
// handed out. One made before the start has id 0 and unregisters nothing.
TEST_F(SoundStart, GameObjectIdsAreRegisteredAndReusedLastFreedFirst) {
    WwiseIntegrator& sound = WwiseIntegrator::Instance();
    std::unique_ptr<WwiseGameObject> early = sound.CreateGameObject();
    EXPECT_EQ(early->GetID(), 0u);
    ASSERT_TRUE(sound.Init(device_, "/game/"));
    snd::test::record(true);
    std::unique_ptr<WwiseGameObject> first = sound.CreateGameObject();
    std::unique_ptr<WwiseGameObject> second = sound.CreateGameObject();
    std::unique_ptr<WwiseGameObject> third = sound.CreateGameObject();
    const uint32_t freed = second->GetID();
    EXPECT_NE(first->GetID(), 0u);
    EXPECT_NE(freed, first->GetID());
    EXPECT_NE(third->GetID(), freed);
    second.reset();
    early.reset();
    std::unique_ptr<WwiseGameObject> again = sound.CreateGameObject();
    EXPECT_EQ(again->GetID(), freed);
    snd::test::record(false);

    const std::string id = std::to_string(freed);
    const std::vector<std::string> lines = snd::test::take_record();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "register " + id + " ok");
    EXPECT_EQ(lines[3], "unregister " + id + " ok") << "nothing for the object made before the start";
    EXPECT_EQ(lines[4], "register " + id + " ok");
}

// A program that ends with exit() while the kit runs (as Xlib does when the X connection breaks)
// stops the kit before the kit's own state is destroyed: the run ends with the code it was given.
TEST(SoundAtExit, AnExitWhileTheKitRunsEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the kit's state made after the integration
    EXPECT_EXIT(
        {
            NoDevice factory;
            vorlin::VrDevice device(factory);
            WwiseIntegrator& sound = WwiseIntegrator::Instance();
            if (!sound.Init(device, "/game/")) std::_Exit(2);
            snd::register_object(1234);  // still registered with the kit at exit
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace application
