// Sound banks as the program loads them through the real sound kit (manual output, banks on
// disk): one preparation per name while its bank lives, the load and poll states the kit's answer
// gives, an unload with the last release, and the count of unanswered requests; the kit's start
// and stop order; one render per frame.
#include "sound/wwise_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "fake_platform_device.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "sound_settle.h"

namespace {

using application::FileLoadState;
using application::WwiseBank;
using application::WwiseBankPtr;
using application::WwiseIntegrator;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

int32_t PendingRequests() { return WwiseBank::PendingLoads().load(); }

// The record's bank requests as the program made them ("bank load Init -> accepted"), without
// the kit's answers, whose place among them depends on the bank thread's timing.
std::vector<std::string> BankRequests(const std::vector<std::string>& lines) {
    std::vector<std::string> requests;
    for (const std::string& line : lines)
        if (line.starts_with("bank ") && line.find(" -> ") != std::string::npos) requests.push_back(line);
    return requests;
}

class SoundBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = gravnor_test::FreshTestFolder("sound-banks");
        kit_ = std::make_unique<gravnor_test::TestSoundKit>(folder_, std::vector<std::string>{"Init", "bgm"});
        ASSERT_TRUE(kit_->Started());
        snd::test::record(true);
    }
    void TearDown() override {
        kit_.reset();
        snd::test::record(false);
        snd::test::take_record();
        std::filesystem::remove_all(folder_);
        EXPECT_EQ(PendingRequests(), 0);
    }

    static WwiseBankPtr Load(const char* name) { return WwiseIntegrator::Instance().LoadBank(name); }

    std::filesystem::path folder_;
    std::unique_ptr<gravnor_test::TestSoundKit> kit_;
};

TEST_F(SoundBankTest, TwoLoadsOfANameInOneFrameShareOneBankAndOnePreparation) {
    const WwiseBankPtr first = Load("Init");
    const WwiseBankPtr second = Load("Init");
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->Name(), "Init");
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_EQ(PendingRequests(), 0);
    EXPECT_THAT(snd::test::take_record(), ElementsAre("bank load Init -> accepted", "bank done Init ok"));
}

// The second load comes after the first bank died: the kit unloads the old bank, then loads it
// again for the new one.
TEST_F(SoundBankTest, ReleasingABankAndLoadingItsNameAgainUnloadsThenLoads) {
    WwiseBankPtr bank = Load("bgm");
    ASSERT_TRUE(gravnor_test::SettleSound());
    bank.Reset();
    const WwiseBankPtr again = Load("bgm");
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_THAT(BankRequests(snd::test::take_record()),
                ElementsAre("bank load bgm -> accepted", "bank unload bgm -> accepted", "bank load bgm -> accepted"));
    EXPECT_EQ(again->GetState(), WwiseBank::kLoaded);
    EXPECT_EQ(snd::stats().banks, 1u);
}

// The load state and the poll state follow the kit's answer; a request the kit refuses (it is
// not running) fails at once and leaves no request pending.
TEST_F(SoundBankTest, TheKitsAnswerGivesTheLoadAndPollStates) {
    std::ofstream(folder_ / "sound" / (std::to_string(snd::id_of("broken")) + ".bnk")) << "not a bank";
    struct Case {
        const char* name;
        bool kitRunning;
        WwiseBank::State state;
        application::LoadStatus poll;
        const char* failure;
    } cases[] = {
        {"Init", true, WwiseBank::kLoaded, application::kLoadReady, ""},
        {"f_02_voice", true, WwiseBank::kFailed, application::kLoadFailed, "not_found"},
        {"broken", true, WwiseBank::kFailed, application::kLoadFailed, "bad_data"},
        {"bgm", false, WwiseBank::kFailed, application::kLoadFailed, "not_started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.kitRunning) kit_.reset();
        // The bank thread may answer before the first look, so only the end state is certain here;
        // the state while the kit still works is seen with the bank thread held (the next test).
        const WwiseBankPtr bank = Load(c.name);
        if (c.kitRunning) {
            ASSERT_TRUE(gravnor_test::SettleSound());
        }
        EXPECT_EQ(PendingRequests(), 0);
        EXPECT_EQ(bank->GetState(), c.state);
        const FileLoadState poll = bank->GetLoadState();
        EXPECT_EQ(poll.GetStatus(), c.poll);
        if (*c.failure) {
            EXPECT_THAT(poll.GetFailure(), HasSubstr(std::string("sound bank ") + c.name));
            EXPECT_THAT(poll.GetFailure(), HasSubstr(c.failure));
        }
    }
}

// The bank thread is held inside an earlier request's answer, so the bank is released while its
// own load still waits: the unload is asked at once, pollers see a failed load, and the late
// answer only frees its request.
TEST_F(SoundBankTest, ABankReleasedWhileLoadingFailsItsPollersAndItsLateAnswerOnlyEndsTheRequest) {
    std::promise<void> letGo;
    std::shared_future<void> gate = letGo.get_future().share();
    const auto hold = [](snd::Id, snd::Result, int, void* cookie) {
        static_cast<std::shared_future<void>*>(cookie)->wait();
    };
    ASSERT_EQ(snd::prepare_bank(snd::BankOp::load, "bgm", hold, &gate), snd::Result::ok);

    WwiseBankPtr bank = Load("Init");
    const FileLoadState poll = bank->GetLoadState();
    EXPECT_EQ(bank->GetState(), WwiseBank::kLoading);
    EXPECT_EQ(poll.GetStatus(), application::kLoadQueued);
    EXPECT_EQ(PendingRequests(), 1);
    bank.Reset();
    EXPECT_EQ(poll.GetStatus(), application::kLoadFailed) << "no poller hears success for a bank that never loaded";
    EXPECT_THAT(poll.GetFailure(), HasSubstr("released while loading"));
    EXPECT_EQ(PendingRequests(), 1) << "the request lives until the kit answers it";

    letGo.set_value();
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_EQ(PendingRequests(), 0);
    EXPECT_EQ(poll.GetStatus(), application::kLoadFailed);
    EXPECT_THAT(BankRequests(snd::test::take_record()),
                ElementsAre("bank load bgm -> accepted", "bank load Init -> accepted", "bank unload Init -> accepted"));
    EXPECT_EQ(snd::stats().banks, 1u) << "only the test's own bgm stays loaded";
}

// Every frame renders the sound kit once, at the frame's end.
TEST_F(SoundBankTest, EveryFrameRendersTheKitOnce) {
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(gravnor_test::MakeFakeDevice().first);
    for (int frame = 0; frame < 3; ++frame) renderer.RenderFrame();
    renderer.Shutdown();
    std::vector<std::string> renders;
    for (const std::string& line : snd::test::take_record())
        if (line.starts_with("render ")) renders.push_back(line);
    ASSERT_EQ(renders.size(), 3u);
}

// The kit starts in the order of its parts and stops in reverse, each part once.
TEST(SoundKitOrder, StartsItsPartsInOrderAndStopsThemInReverse) {
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("sound-order");
    snd::test::record(true);
    std::vector<std::string> started;
    {
        const gravnor_test::TestSoundKit kit(folder, {});
        ASSERT_TRUE(kit.Started());
        started = snd::test::take_record();
    }
    snd::test::record(false);
    const std::vector<std::string> stopped = snd::test::take_record();
    EXPECT_THAT(started, ElementsAre("start ok", "codec 0,4 ok", "effect 0,110 ok", "effect 0,106 ok",
                                     "effect 0,108 ok", "effect 0,105 ok", "effect 0,115 ok", "music start ok",
                                     "listener 0 output on", "listener 0 position 0,0,0", "bank read 4e+06 49 ok"));
    EXPECT_THAT(stopped, ElementsAre("listener 0 output off", "music stop ok", "stop all obj=all", "unregister all ok",
                                     "clear banks ok", "stop underruns=0 starved=0 decode-errors=0"));
    std::filesystem::remove_all(folder);
}

}  // namespace
