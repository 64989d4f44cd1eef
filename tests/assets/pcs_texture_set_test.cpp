// Texture sets of loaded .pcs containers: sharing, filling by the worker threads, refilling after a
// device reset and stopping.
#include "assets/pcs_texture_set.h"

#include <gtest/gtest.h>

#include <string>
#include <chrono>
#include <thread>

#include "assets/file_loaders.h"
#include "assets/pcs_file_data.h"
#include "memory_opener.h"
#include "memory_device_fixture.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"
#include "assets/pcs_texture_set_local.h"
#include "wait_until.h"

namespace {

using application::PCSFileData;
using application::PCSTextureSet;
using application::Renderer;
using application::pcsdata_detail::kFillDone;
using gravnor_test::FakePlatformDevice;
using vorlin::VrRefCountablePtr;
namespace fmt = application::pcs_format;

// Two textures: three zlib L8 pages of 16 x 16 texels and one raw DXT1 page of 8 x 8.
std::string SampleContainer() {
    application::pcs_tools::ContainerSpec spec;
    application::pcs_tools::TextureSpec l8{fmt::kFourCcL8, true, 4, 1, {}};
    for (int page = 0; page < 3; ++page) {
        std::string texels(256, '\0');
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<char>(i * 3 + page * 50);
        l8.pages.push_back(texels);
    }
    spec.textures.push_back(l8);
    spec.textures.push_back({fmt::kFourCcDxt1, false, 3, 0, {std::string(32, '\x5a')}});
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    return application::pcs_tools::WriteContainer(spec);
}

VrRefCountablePtr<PCSFileData> ParseSample(const std::string& bytes) {
    application::PcsParseResult parsed = pcs_test::Parse(bytes);
    return VrRefCountablePtr<PCSFileData>(new PCSFileData(parsed.textures, parsed.images), vorlin::kAdoptRef);
}

class TextureSetTest : public assets_test::MemoryDeviceTest {
protected:
    void SetUp() override {
        MemoryDeviceTest::SetUp();
        file_ = ParseSample(SampleContainer());
    }
    void TearDown() override {
        file_.Reset();
        MemoryDeviceTest::TearDown();
    }

    // The device asks for a reset: one main-loop pass holds the render thread, the next restores
    // the device (its textures lose their contents) and reports the reset done; the hold then
    // lasts until the device has tested ok for a while, and one more pass lets the workers fill.
    static void ResetDevice(FakePlatformDevice& device) {
        Renderer& renderer = Renderer::Instance();
        device.testAnswer = vorlin::platform::kDeviceReset;
        renderer.MainLoopPass();
        for (int pass = 0; pass < 2 * Renderer::kPassesAfterReset && renderer.GetDevice()->IsHoldRequested(); ++pass) {
            renderer.MainLoopPass();
        }
        ASSERT_FALSE(renderer.GetDevice()->IsHoldRequested());
        renderer.MainLoopPass();
    }
    // Each texture of the set holds its page, unpacked.
    void ExpectPagesFilled(const PCSTextureSet& set) {
        const auto& table = file_->Textures();
        for (size_t r = 0; r < table.records.size(); ++r) {
            const auto& record = table.records[r];
            for (size_t p = 0; p < record.pages.size(); ++p) {
                std::string expected(application::pcsdata_detail::TexTable::PageSize(record), '\0');
                application::pcsdata_detail::TexTable::UnpackPage(
                    record, p, {reinterpret_cast<uint8_t*>(expected.data()), expected.size()});
                auto* texture = static_cast<gravnor_test::MemoryTexture*>(set.Resource().GetPage(r, p).Get());
                EXPECT_EQ(texture->Page(), expected) << "record " << r << " page " << p;
                EXPECT_EQ(texture->Locks(), 0);
            }
        }
    }

    VrRefCountablePtr<PCSFileData> file_;
};

TEST_F(TextureSetTest, UsersShareOneSetAndTheNextAfterThemGetsNewTextures) {
    auto first = file_->AcquireTextureSet();
    auto second = file_->AcquireTextureSet();
    EXPECT_EQ(first, second);
    EXPECT_EQ(device_->TexturesMade(), 4);
    ASSERT_TRUE(FillByFrames(*first));
    ExpectPagesFilled(*first);

    first.Reset();
    second.Reset();
    auto third = file_->AcquireTextureSet();
    EXPECT_EQ(device_->TexturesMade(), 8);
    ASSERT_TRUE(FillByFrames(*third));
    ExpectPagesFilled(*third);
}

TEST_F(TextureSetTest, AContainerWithoutTexturesIsFilledAtOnce) {
    application::pcs_tools::ContainerSpec spec;
    spec.images.push_back({"NORMAL", {}});
    auto empty = ParseSample(application::pcs_tools::WriteContainer(spec));
    auto set = empty->AcquireTextureSet();
    EXPECT_EQ(set->GetFillStatus(), kFillDone);
    EXPECT_EQ(device_->TexturesMade(), 0);
}

TEST_F(TextureSetTest, ADeviceResetStopsTheWritingAndRefillsEveryPage) {
    auto set = file_->AcquireTextureSet();
    ASSERT_TRUE(FillByFrames(*set));

    ResetDevice(*device_);
    EXPECT_NE(set->GetFillStatus(), kFillDone);
    ASSERT_TRUE(FillByFrames(*set));
    ExpectPagesFilled(*set);
}

TEST_F(TextureSetTest, AResetDuringAFillWaitsForTheWorkerAndRefills) {
    for (int round = 0; round < 20; ++round) {
        auto set = file_->AcquireTextureSet();
        StepFrames(1 + round % 3);  // somewhere in the fill
        ResetDevice(*device_);
        ASSERT_TRUE(FillByFrames(*set));
        ExpectPagesFilled(*set);
    }
}

TEST_F(TextureSetTest, TheLastReleaseDoesNotWaitForAPassTheRenderThreadHasNotStarted) {
    // No frame runs between acquiring and releasing: the worker is waiting for the render thread
    // to lock its pages while the render thread drops the set.
    for (int round = 0; round < 20; ++round) {
        auto set = file_->AcquireTextureSet();
        for (int i = 0; i < round % 4; ++i) std::this_thread::yield();
        set.Reset();
    }
    StepFrames(2);
    for (const auto& texture : device_->Textures()) EXPECT_EQ(texture->Locks(), 0);
}

TEST_F(TextureSetTest, TheRenderThreadsEndStopsEveryWorker) {
    auto set = file_->AcquireTextureSet();
    StepFrames(1);
    application::pcsdata_detail::DeviceLostTracker::Instance().OnRendererEvent(application::kRenderThreadEnding);
    EXPECT_TRUE(set->Resource().WaitUntilFilled(60000));
    set.Reset();
    StepFrames(2);
    for (const auto& texture : device_->Textures()) EXPECT_EQ(texture->Locks(), 0);
}

TEST_F(TextureSetTest, ATextureMakingLoadIsReadyOnceItsTexturesAreFilledAndIsSharedByTheOtherLoader) {
    application::IOJobQueue queue;
    application::FileContentsCache cache(queue);
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    opener->Put("obj/a.pcs", SampleContainer());
    cache.SetFileOpener(opener);
    application::IOThread thread(queue);
    application::StartIOThreads({&thread, 1});
    // The IO thread ends with the test, also when an assertion returns early.
    struct StopAtEnd {
        application::IOJobQueue& queue;
        application::IOThread& thread;
        ~StopAtEnd() {
            queue.Stop();
            thread.Join();
        }
    } stopAtEnd{queue, thread};

    application::FileLoadState state = cache.Request("obj/a.pcs", std::make_unique<PCSFileData::Loader>());
    application::FileLoadState deferred =
        cache.Request("obj/a.pcs", std::make_unique<PCSFileData::DeferredTextureLoader>());
    EXPECT_EQ(deferred.Get(), state.Get());
    ASSERT_TRUE(gravnor_test::WaitUntil(
        "the container's load", [&] { return state.GetStatus() == application::kLoadReady; },
        [] {
            StepFrames(1);
            // Give the IO thread the core: a loaded machine can starve it through plain yields.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        },
        [&] { return "load status " + std::to_string(state.GetStatus()); }));
    VrRefCountablePtr<application::FileContentsBase> contents;
    cache.TakeContents(contents, state);
    auto set = static_cast<PCSFileData*>(contents.Get())->AcquireTextureSet();
    EXPECT_EQ(set->GetFillStatus(), kFillDone);
    EXPECT_EQ(device_->TexturesMade(), 4);
}

TEST_F(TextureSetTest, ATextureMakingLoadCompletesAtOnceWhileTheIOQueueCloses) {
    application::IOJobQueue queue;
    queue.CancelAll();
    file_->KeepTextureSet(queue);
    EXPECT_NE(file_->AcquireTextureSet()->GetFillStatus(), kFillDone);
}

}  // namespace
