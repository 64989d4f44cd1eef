// The file contents cache on the process-wide cache and IO job queue. No IO thread runs here: the
// test thread runs the queued jobs itself, so every step happens in a known order.
#include "assets/file_contents.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/file_loaders.h"
#include "engine_steps.h"
#include "memory_opener.h"

namespace {

using application::FileContentsCache;
using application::FileData;
using application::FileLoadState;
using application::IOJobQueue;
using application::RequestFileLoad;
using application::TakeLoadedFile;
using application::filecontents_detail::PollStateInterface;
using gravnor_test::FileFault;
using gravnor_test::MemoryOpener;
using gravnor_test::RunQueuedJobs;
using vorlin::VrRefCountablePtr;

// A second content type over the same bytes, to show that types do not share loads.
class TextData final : public application::FileContentsBase {
public:
    class Loader final : public application::FileLoader<TextData> {
    public:
        VrRefCountablePtr<application::FileContentsBase> Load(uikit::File& file) override {
            auto bytes = ReadWholeFile(file);
            if (!bytes) return {};
            auto* text = new TextData;
            text->text.assign(bytes->begin(), bytes->end());
            return VrRefCountablePtr<application::FileContentsBase>(text, vorlin::kAdoptRef);
        }
    };
    std::string text;
};

class FileContentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        opener_ = uikit::make_ref<MemoryOpener>();
        cache().SetFileOpener(opener_);
    }
    void TearDown() override {
        RunQueuedJobs();
        cache().SetFileOpener(nullptr);
    }

    static FileContentsCache& cache() { return FileContentsCache::Instance(); }

    static FileLoadState RequestBytes(const std::string& path) {
        return RequestFileLoad(std::make_unique<FileData::Loader>(), path);
    }

    // Loads a file to the end and takes its bytes; null when the load did not end ready.
    static VrRefCountablePtr<FileData> LoadBytes(const std::string& path) {
        FileLoadState state = RequestBytes(path);
        RunQueuedJobs();
        VrRefCountablePtr<FileData> contents;
        TakeLoadedFile(state, contents);
        return contents;
    }

    uikit::Ref<MemoryOpener> opener_;
};

TEST_F(FileContentsTest, RequestsOfOnePathAndTypeShareTheLoadWhileItIsHeld) {
    opener_->Put("a.lua", "return 1");
    FileLoadState first = RequestBytes("a.lua");
    FileLoadState queued = RequestBytes("a.lua");
    EXPECT_EQ(queued.Get(), first.Get());
    EXPECT_EQ(first.GetStatus(), application::kLoadQueued);

    RunQueuedJobs();
    FileLoadState ready = RequestBytes("a.lua");
    EXPECT_EQ(ready.Get(), first.Get());
    RunQueuedJobs();
    EXPECT_EQ(opener_->opens, 1);

    // Every holder takes its contents: one object for all, read once.
    VrRefCountablePtr<FileData> a, b, c;
    TakeLoadedFile(first, a);
    TakeLoadedFile(queued, b);
    TakeLoadedFile(ready, c);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->Bytes().begin(), a->Bytes().end()), "return 1");
    EXPECT_TRUE(a == b && b == c);
    EXPECT_FALSE(first || queued || ready);

    // Once every holder has taken the contents and let its handle go, the file is read anew.
    EXPECT_TRUE(LoadBytes("a.lua"));
    EXPECT_EQ(opener_->opens, 2);
}

TEST_F(FileContentsTest, OnePathAsTwoContentTypesLoadsTwice) {
    opener_->Put("b.txt", "text");
    FileLoadState bytes = RequestBytes("b.txt");
    FileLoadState text = RequestFileLoad(std::make_unique<TextData::Loader>(), "b.txt");
    EXPECT_NE(bytes.Get(), text.Get());
    RunQueuedJobs();
    EXPECT_EQ(opener_->opens, 2);

    VrRefCountablePtr<TextData> taken;
    TakeLoadedFile(text, taken);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, "text");
}

TEST_F(FileContentsTest, DroppingTheLastHandleOfAQueuedLoadCancelsItWithoutARead) {
    opener_->Put("c.lua", "x");
    FileLoadState state = RequestBytes("c.lua");
    FileLoadState copy = state;
    VrRefCountablePtr<PollStateInterface> watch(state.Get());
    state.Reset();
    EXPECT_EQ(watch->GetStatus(), application::kLoadQueued);  // one holder is left
    copy.Reset();
    EXPECT_EQ(watch->GetStatus(), application::kLoadFailed);
    RunQueuedJobs();
    EXPECT_EQ(watch->GetStatus(), application::kLoadFailed);
    EXPECT_EQ(opener_->opens, 0);

    // The cancelled load is not shared with the next request.
    FileLoadState next = RequestBytes("c.lua");
    EXPECT_NE(next.Get(), watch.Get());
    RunQueuedJobs();
    EXPECT_EQ(next.GetStatus(), application::kLoadReady);
}

TEST_F(FileContentsTest, DroppingTheLastHandleDuringTheReadStopsAtTheNextPiece) {
    opener_->Put("big.pcs", std::string(5 * 0x8000, 'p'));
    FileLoadState state = RequestBytes("big.pcs");
    VrRefCountablePtr<PollStateInterface> watch(state.Get());
    opener_->SetReadHook([&](int number) {
        if (number == 2) state.Reset();
    });
    RunQueuedJobs();
    EXPECT_EQ(opener_->reads, 2);
    EXPECT_EQ(watch->GetStatus(), application::kLoadFailed);
    EXPECT_FALSE(watch->GetContents());
}

TEST_F(FileContentsTest, AnEmptyFileLoadsReadyWithNoBytes) {
    opener_->Put("empty.lua", "");
    VrRefCountablePtr<FileData> contents = LoadBytes("empty.lua");
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->Bytes().empty());
}

// Each failure names the file and why; a load that has not failed says nothing.
TEST_F(FileContentsTest, FilesThatCannotBeReadWhollyFail) {
    const struct {
        const char* path;
        FileFault fault;
        const char* failure;
    } cases[] = {
        {"missing.lua", FileFault::kNone, "missing.lua: no such file"},  // not stored at all
        {"invalid.lua", FileFault::kInvalid, "invalid.lua: no such file"},
        {"short.lua", FileFault::kShortRead, "short.lua: the file could not be read"},
        {"error.lua", FileFault::kReadError, "error.lua: the file could not be read"},
    };
    for (const auto& c : cases) {
        if (std::string(c.path) != "missing.lua") opener_->Put(c.path, std::string(0x9000, 'x'), c.fault);
        FileLoadState state = RequestBytes(c.path);
        EXPECT_EQ(state.GetFailure(), "") << c.path;
        RunQueuedJobs();
        EXPECT_EQ(state.GetStatus(), application::kLoadFailed) << c.path;
        EXPECT_EQ(state.GetFailure(), c.failure);
    }
}

TEST_F(FileContentsTest, ARequestBeforeTheOpenerIsInstalledFails) {
    cache().SetFileOpener(nullptr);
    FileLoadState state = RequestBytes("early.lua");
    RunQueuedJobs();
    EXPECT_EQ(state.GetStatus(), application::kLoadFailed);
    EXPECT_EQ(state.GetFailure(), "early.lua: no file opener is installed");

    // A held failed load does not block a new one once the opener is there.
    cache().SetFileOpener(opener_);
    opener_->Put("early.lua", "ok");
    FileLoadState retry = RequestBytes("early.lua");
    EXPECT_NE(retry.Get(), state.Get());
    RunQueuedJobs();
    EXPECT_EQ(retry.GetStatus(), application::kLoadReady);
}

TEST_F(FileContentsTest, TakingEarlyKeepsTheHandleAndSelfAssignmentKeepsTheLoad) {
    opener_->Put("d.lua", "d");
    FileLoadState state = RequestBytes("d.lua");
    VrRefCountablePtr<FileData> contents(new FileData({}), vorlin::kAdoptRef);
    TakeLoadedFile(state, contents);
    EXPECT_FALSE(contents);
    ASSERT_TRUE(state);

    const FileLoadState& alias = state;
    state = alias;
    EXPECT_EQ(state.GetStatus(), application::kLoadQueued);
    RunQueuedJobs();
    TakeLoadedFile(state, contents);
    EXPECT_TRUE(contents);
}

TEST_F(FileContentsTest, CancellingTheIOQueueFailsQueuedLoads) {
    opener_->Put("e.lua", "e");
    FileLoadState state = RequestBytes("e.lua");
    IOJobQueue::Instance().CancelAll();
    EXPECT_EQ(state.GetStatus(), application::kLoadFailed);
    EXPECT_EQ(state.GetFailure(), "e.lua: the load was cancelled");
    RunQueuedJobs();
    EXPECT_EQ(opener_->opens, 0);
}

TEST_F(FileContentsTest, TheCacheForgetsLoadsNobodyHolds) {
    opener_->Put("f.lua", "f");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(LoadBytes("f.lua"));
    RequestBytes("g.lua");  // purges the entries of the loads above
    EXPECT_LE(cache().EntryCount(), 1u);
}

}  // namespace
