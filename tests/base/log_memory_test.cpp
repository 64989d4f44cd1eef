// The process log never throws: a line longer than it holds keeps its beginning and says how much
// was left out, and text it has no memory for is dropped with a note while the program goes on.
// Allocations are refused through this program's own operator new, armed by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/debug_log.h"

namespace {

// While set, every allocation of at least this many bytes is refused.
size_t g_refusedFrom = 0;

}  // namespace

void* operator new(size_t size) {
    if (g_refusedFrom != 0 && size >= g_refusedFrom) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

// What the process log writes on standard error for the pieces, each written whole.
std::string LogOutput(const std::vector<std::string>& pieces, size_t refusedFrom = 0) {
    vorlin::VrDebuggerLog::Instance().SetMask(0);
    testing::internal::CaptureStderr();
    for (const std::string& piece : pieces) {
        g_refusedFrom = refusedFrom;
        vorlin::DebugLog(vorlin::kLogAlways) << piece;
        g_refusedFrom = 0;
    }
    return testing::internal::GetCapturedStderr();
}

TEST(LogMemory, AnOverlongLineKeepsItsBeginningAndSaysHowMuchWasLeftOut) {
    constexpr size_t kKept = size_t{64} << 10;
    const std::string head(kKept - 10, 'a');
    const std::string output = LogOutput({head, std::string(30, 'b'), std::string(1000, 'c') + "\n", "next\n"});
    EXPECT_EQ(output, head + std::string(10, 'b') + " (1020 more bytes of the line left out)\nnext\n");
}

TEST(LogMemory, TextWithoutMemoryIsDroppedWithANoteAndTheLogGoesOn) {
    const std::string big(size_t{32} << 10, 'x');
    const std::string output = LogOutput({"begun ", big + "\n", "after\n"}, 4096);
    EXPECT_EQ(output, "(the log ran out of memory: text left out)\nafter\n");
}

}  // namespace
