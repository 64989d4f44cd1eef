#include <gtest/gtest.h>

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

    sound.Term();
    sound.Term();
    EXPECT_FALSE(sound.IsStarted());
    EXPECT_FALSE(snd::started());
    EXPECT_FALSE(snd::stream_manager_exists());
    EXPECT_FALSE(snd::memory_started());
}

TEST_F(SoundStart, AFailedStepStopsWhatHadStarted) {
    for (const char* fault : {"start=memory", "start=streams", "start=device", "start=engine"}) {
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

}  // namespace
}  // namespace application
