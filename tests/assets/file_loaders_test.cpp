// Pollable sets on a renderer stepped frame by frame, pseudo poll states, and the .pcs loader.
// The test thread runs the queued IO jobs itself.
#include "assets/file_loaders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "assets/pcs_file_data.h"
#include "engine/device.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"

namespace {

using application::FileContentsCache;
using application::FileData;
using application::FileLoadState;
using application::FilePollableSet;
using application::PseudoFileLoadState;
using application::RequestFileLoad;
using application::filecontents_detail::PollStateInterface;
using gravnor_test::MemoryOpener;
using gravnor_test::RunQueuedJobs;
using vorlin::VrRefCountablePtr;

class LoadersTest : public ::testing::Test {
protected:
    // The opener goes into the process-wide cache, so a test starts with its own empty
    // MemoryOpener, and a file is missing until Put adds it.
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        renderer_.SetDevice(std::move(front));
        opener_ = uikit::make_ref<MemoryOpener>();
        FileContentsCache::Instance().SetFileOpener(opener_);
    }
    // Leftover jobs run while the opener is still installed. The cache outlives the fixture, so
    // clearing the opener afterwards keeps this test's files from reaching the next test.
    void TearDown() override {
        RunQueuedJobs();
        FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    void StepFrames(int count) {
        for (int i = 0; i < count; ++i) renderer_.RenderFrame();
    }
    // Only queues the load: the status stays kLoadQueued until RunQueuedJobs runs the job on this
    // thread, so a test decides exactly when a load finishes.
    static FileLoadState RequestBytes(const std::string& path) {
        return RequestFileLoad(std::make_unique<FileData::Loader>(), path);
    }

    // The clock always answers 0, so the frames stepped here do not depend on real time.
    application::Renderer renderer_{[] { return uint64_t{0}; }};
    uikit::Ref<MemoryOpener> opener_;
};

TEST_F(LoadersTest, APollableSetPollsOnlyWhileLoadsArePending) {
    opener_->Put("ready.lua", "r");
    opener_->Put("a.lua", "a");
    FileLoadState ready = RequestBytes("ready.lua");
    RunQueuedJobs();
    FileLoadState failed = RequestBytes("missing.lua");
    RunQueuedJobs();

    FilePollableSet set(renderer_);
    set.Add(ready);
    set.Add(FileLoadState());
    // A ready load and an empty FileLoadState leave nothing to wait for and are no failure. The
    // failed load added next is not kept as an entry either, but it sets the failed flag.
    EXPECT_FALSE(set.IsPolling());
    EXPECT_FALSE(set.HasFailed());
    set.Add(failed);
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.IsPolling());
    EXPECT_TRUE(set.HasFailed());

    FileLoadState pending = RequestBytes("a.lua");
    set.Add(pending);
    set.Add(RequestBytes("a.lua"));  // the same key: one entry
    EXPECT_TRUE(set.IsPolling());
    // No job has run for a.lua yet, so polling for two frames finds it still queued and must leave
    // the entry in place.
    StepFrames(2);
    EXPECT_FALSE(set.IsEmpty());

    RunQueuedJobs();
    StepFrames(1);
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.IsPolling());
    StepFrames(1);  // the detached checker is gone from the hook list

    // A new pending load attaches a checker again; the failed flag stays.
    pending.Reset();
    FileLoadState next = RequestBytes("b.lua");
    set.Add(next);
    EXPECT_TRUE(set.IsPolling());
    RunQueuedJobs();
    StepFrames(1);
    EXPECT_FALSE(set.IsPolling());
    EXPECT_TRUE(set.HasFailed());
}

TEST_F(LoadersTest, DestroyingASetCancelsTheLoadsOnlyItHeld) {
    opener_->Put("held.lua", "h");
    opener_->Put("alone.lua", "a");
    FileLoadState held = RequestBytes("held.lua");
    VrRefCountablePtr<PollStateInterface> alone;
    {
        FilePollableSet set(renderer_);
        set.Add(held);
        // Declared after the set, so it is destroyed first and leaves the set as the last holder
        // of alone.lua, while held.lua still has the test's own handle.
        FileLoadState only = RequestBytes("alone.lua");
        // Keeps the state object readable after the set is gone. The load is cancelled all the
        // same, so this pointer does not count as one of its consumers.
        alone.Reset(only.Get());
        set.Add(only);
    }
    StepFrames(1);
    EXPECT_EQ(alone->GetStatus(), application::kLoadFailed);
    EXPECT_EQ(held.GetStatus(), application::kLoadQueued);
    RunQueuedJobs();
    EXPECT_EQ(held.GetStatus(), application::kLoadReady);
    // No job ran before the set was destroyed, so a single open means the cancelled load never
    // reached the opener.
    EXPECT_EQ(opener_->opens, 1);
}

TEST_F(LoadersTest, PseudoStatesFollowTheirOwnerNotTheirConsumers) {
    FilePollableSet set(renderer_);
    FileLoadState consumer;
    {
        PseudoFileLoadState owner;
        consumer = owner.GetFileLoadState();
        set.Add(consumer);
        // Giving up one handle must not finish the state: it stays queued for as long as the owner
        // lives.
        owner.GetFileLoadState().Reset();
        StepFrames(1);
        EXPECT_EQ(consumer.GetStatus(), application::kLoadQueued);
        EXPECT_TRUE(set.IsPolling());
    }
    EXPECT_EQ(consumer.GetStatus(), application::kLoadReady);
    StepFrames(1);
    EXPECT_FALSE(set.IsPolling());
    EXPECT_FALSE(set.HasFailed());

    // An owner that fails its work keeps 4 when it lets go, with the failure text it gave first.
    {
        PseudoFileLoadState owner;
        consumer = owner.GetFileLoadState();
        owner.Complete(application::kLoadFailed, "bank/x.pcs: no such file");
        owner.Complete(application::kLoadFailed, "later");
    }
    EXPECT_EQ(consumer.GetStatus(), application::kLoadFailed);
    EXPECT_EQ(consumer.GetFailure(), "bank/x.pcs: no such file");
}

// A set keeps the text of the first failure that gave one, whether seen when added or polled.
TEST_F(LoadersTest, APollableSetKeepsTheFirstFailureThatSaysWhy) {
    FilePollableSet set(renderer_);
    PseudoFileLoadState silent, pending;
    silent.Complete(application::kLoadFailed);
    set.Add(silent.GetFileLoadState());
    // The flag and the text are separate: a failure without a text sets the flag and leaves the
    // text open for a later failure to fill.
    EXPECT_TRUE(set.HasFailed());
    EXPECT_EQ(set.Failure(), "");

    set.Add(pending.GetFileLoadState());
    set.Add(RequestBytes("absent.lua"));
    // Only absent.lua finishes here. The pseudo state stays pending, so its failure can arrive
    // later and show that the stored text is not replaced.
    RunQueuedJobs();
    StepFrames(1);
    EXPECT_EQ(set.Failure(), "absent.lua: no such file");
    pending.Complete(application::kLoadFailed, "other: later");
    StepFrames(1);
    EXPECT_EQ(set.Failure(), "absent.lua: no such file");
}

TEST(PseudoFileLoadState, EveryEntityHasItsOwnKey) {
    PseudoFileLoadState a, b;
    const std::string keyA = a.GetFileLoadState().Get()->GetKey().path;
    const std::string keyB = b.GetFileLoadState().Get()->GetKey().path;
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(keyA.rfind("pseudo pollable(", 0), 0u) << keyA;
    // The prefix takes 16 characters and the number 8, so the closing text starts at 16 + 8 = 24.
    EXPECT_EQ(keyA.substr(24, 2), "):") << keyA;  // eight hex digits of the entity's number
}

TEST_F(LoadersTest, APcsContainerLoadsItsTablesOrFailsWithItsReasonLogged) {
    using namespace application::pcs_tools;
    ContainerSpec spec;
    spec.textures.push_back({application::pcs_format::kFourCcL8, true, 3, 0, {std::string(64, '\x40')}});
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    const std::string good = WriteContainer(spec);
    opener_->Put("obj/good.pcs", good);
    opener_->Put("obj/cut.pcs", good.substr(0, good.size() - 9));

    FileLoadState state =
        RequestFileLoad(std::make_unique<application::PCSFileData::DeferredTextureLoader>(), "obj/good.pcs");
    RunQueuedJobs();
    VrRefCountablePtr<application::PCSFileData> contents;
    application::TakeLoadedFile(state, contents);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->Textures().records.size(), 1u);
    EXPECT_EQ(contents->Images().images.size(), 1u);

    // The capture has to surround RunQueuedJobs, because the load fails and logs its reason while
    // the job runs.
    testing::internal::CaptureStderr();
    FileLoadState cut =
        RequestFileLoad(std::make_unique<application::PCSFileData::DeferredTextureLoader>(), "obj/cut.pcs");
    RunQueuedJobs();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cut.GetStatus(), application::kLoadFailed);
    // The expected reason comes from parsing the same shortened bytes directly, so the test
    // follows the parser's wording instead of repeating it.
    const std::string why = pcs_test::Parse(good.substr(0, good.size() - 9)).error;
    EXPECT_NE(log.find("obj/cut.pcs"), std::string::npos) << log;
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(cut.GetFailure(), "obj/cut.pcs: " + why);
}

}  // namespace
