// The kit's file interface: checked opens that keep good files and report the rest, and balanced
// references.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "uikit/file.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"

namespace {

// A file whose validity and error code the test chooses; counts the live objects.
class StubFile : public uikit::MemoryFile {
public:
    // Each construction raises the caller's counter and each destruction lowers it, so the count
    // returns to zero only when the last reference to each file is gone. The counter must outlive
    // the file.
    StubFile(bool valid, int32_t error, int* live) : MemoryFile("", "", valid, error), live_(live) { ++*live_; }
    ~StubFile() override { --*live_; }

private:
    int* live_;
};

class StubOpener : public uikit::FileOpener {
public:
    bool valid = true;
    int32_t error = 0;
    int live = 0;
    // Ignores the path, and gives each file a pointer to this opener's own `live`, so the opener
    // has to outlive the files it made.
    uikit::Ref<uikit::File> open(const char*) override { return uikit::make_ref<StubFile>(valid, error, &live); }
};

TEST(FileOpener, OpenCheckedKeepsGoodFilesAndReportsTheRest) {
    struct Case {
        bool valid;
        int32_t error;
        bool kept;
    } cases[] = {
        {true, uikit::file_ok, true},
        {false, uikit::file_not_found, false},
        {true, uikit::file_io_error, false},  // opened, but a read already failed
    };
    for (const Case& c : cases) {
        StubOpener opener;
        opener.valid = c.valid;
        opener.error = c.error;
        uikit::testing::CaptureLog log;
        {
            // The inner scope drops the reference before the opener goes, which lets the count be
            // read both while the file is held and after its release.
            uikit::Ref<uikit::File> file = opener.open_checked("ui/title.gfx", &log);
            EXPECT_EQ(static_cast<bool>(file), c.kept);
            EXPECT_EQ(opener.live, c.kept ? 1 : 0) << "a refused file is released";
        }
        EXPECT_EQ(opener.live, 0);
        if (c.kept) {
            EXPECT_TRUE(log.messages().empty());
        } else {
            const auto messages = log.messages();
            // Stops the test here on a wrong count, since the checks below index the first
            // message.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].type, uikit::log_load_error);
            EXPECT_EQ(messages[0].text, "Error: GFxLoader failed to open 'ui/title.gfx'\n");
        }
    }
}

TEST(KitObject, ReferencesBalanceAndLiveInTheKitHeap) {
    uikit::HeapStats before, during;
    uikit::heap_stats(before);
    int live = 0;
    {
        uikit::Ref<uikit::File> a = uikit::make_ref<StubFile>(true, 0, &live);
        uikit::heap_stats(during);
        EXPECT_GT(during.c[0], before.c[0]) << "allocated from the kit heap";
        uikit::Ref<uikit::File> b = a;
        // Adds a reference to a raw pointer instead of taking over an existing one: `a`, `b` and
        // `c` then make 3.
        uikit::Ref<uikit::File> c = uikit::Ref<uikit::File>::retain(a.get());
        EXPECT_EQ(a->ref_count(), 3u);
        b = nullptr;
        // Clearing `b` left 2; the move releases the reference `c` held and hands it the one of
        // `a`, so 1 remains.
        c = std::move(a);
        EXPECT_EQ(c->ref_count(), 1u);
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
