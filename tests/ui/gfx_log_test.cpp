// The UI kit's log filter on the process's debug log: which kit messages reach standard error,
// by default and with the movie category in the log's mask.
#include <gtest/gtest.h>

#include <string>

#include "base/debug_log.h"
#include "ui/gfx_log_gravn.h"

namespace {

// What the log state writes to standard error for one message.
std::string Logged(application::GFxLogGravn& log, uint32_t type, const std::string& text) {
    testing::internal::CaptureStderr();
    log.log(type, "%s", text.c_str());
    return testing::internal::GetCapturedStderr();
}

class KitLogFilter : public ::testing::Test {
protected:
    void TearDown() override { vorlin::VrDebuggerLog::Instance().SetMask(0); }
    application::GFxLogGravn log_;
};

// Each text is used once, so that the debug log's repeat filter holds nothing back.
TEST_F(KitLogFilter, DropsTheNoiseAndShowsLoadAndScriptErrorsByDefault) {
    const struct {
        uint32_t type;
        const char* text;
        bool byDefault;     // reaches standard error with the application's mask
        bool withCategory;  // reaches it with the movie category in the mask
    } cases[] = {
        {0x01, "ui/title.gfx:3: unknown directive 'rects'\n", true, true},
        {0x20, "Error: attempt to index a nil value (ui/title.gfx, _root.menu)\n", true, true},
        {0x02, "Warning: font 'Impact' not found, using sans-serif\n", false, true},
        {0x10, "Error: a trace that looks like an error\n", false, false},
        {0x11, "loading ui/title.gfx\n", false, false},
        {0x21, "Warning: ext.call without a handler\n", false, false},
        {0x20, "Error: Static method 'broadcastMessage' is not found.\n", false, false},
        {0x20, "Error: CallMethod - can't find method broadcastMessage (_root)\n", false, false},
        {0x20, "Error: CallMethod - 'apply' on invalid object. (_root.hud)\n", false, false},
        {0x20, "Error: Invoked method is not a function (_root.menu.open)\n", false, false},
        {0x20, " Error: Invoked method is not a function (_root.menu.close)\n", true, true},
        {0x20, "Error: Invoked method is not\n", true, true},
        {0x01, "Error: Invoked method is not a function (a load error)\n", true, true},
    };
    for (uint32_t mask : {0u, static_cast<uint32_t>(vorlin::kLogMovieCall)}) {
        vorlin::VrDebuggerLog::Instance().SetMask(mask);
        for (const auto& c : cases) {
            const bool shown = mask ? c.withCategory : c.byDefault;
            std::string text = c.text;  // told apart by round, with the same beginning
            text.insert(text.size() - 1, mask ? " (movie category)" : " (default)");
            EXPECT_EQ(Logged(log_, c.type, text), shown ? text : "")
                << "type " << std::hex << c.type << ", mask " << mask << ": " << c.text;
        }
    }
}

TEST_F(KitLogFilter, CutsALongMessageAndEndsItsLine) {
    const std::string longText = std::string(3000, 'x') + "\n";
    const std::string cut = std::string(application::GFxLogGravn::kMessageCapacity - 1, 'x') + "\n";
    EXPECT_EQ(Logged(log_, 0x01, longText), cut);
    EXPECT_EQ(Logged(log_, 0x01, "ui/next.gfx: cannot open\n"), "ui/next.gfx: cannot open\n")
        << "the next message starts a line of its own";
}

}  // namespace
