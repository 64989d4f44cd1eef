// The UI kit's translator state over a game translator of the test's: the at-sign keys it
// translates once the translations are in, the texts it leaves alone, the UTF-16 it speaks with
// the kit; the text drawer's texts and the credit line's message ids going through it; and the
// kit set-up installing it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "battle/status/coin_indicator.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_text_drawer.h"
#include "ui/gfx_translator.h"
#include "ui/translator.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::GFX_Translator;

// Answers the ids of its table once made ready.
class TableTranslator final : public application::Translator {
public:
    bool IsReady() const override { return ready; }
    std::optional<std::string> ConvertMessageID(std::string_view id) override {
        auto found = texts.find(std::string(id));
        if (found == texts.end()) return std::nullopt;
        return found->second;
    }
    bool ready = false;
    std::map<std::string, std::string> texts = {
        {"PRESS_START", "APPUYEZ SUR START"}, {"UZA_BEAT_BY", "BATTU PAR"}, {"\xC3\xA9t\xC3\xA9", "\xF0\x9D\x84\x9E!"}};
};

class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override { application::Translator::Install(&translator_); }
    void TearDown() override { application::Translator::Install(nullptr); }
    TableTranslator translator_;
};

TEST_F(TranslatorTest, OnlyAtSignKeysWithATranslationAreReplacedOnceReady) {
    struct Case {
        bool ready;
        std::u16string key;
        bool translated;
        std::u16string text;
    } cases[] = {
        {true, u"@PRESS_START", true, u"APPUYEZ SUR START"},
        {false, u"@PRESS_START", false, u""},            // before the translations are in
        {true, u"PRESS_START", false, u""},              // no at sign: never translated
        {true, u"@press_start", false, u""},             // ids compare exactly
        {true, u"@NO_SUCH_ID", false, u""},
        {true, u"@", false, u""},
        {true, u"", false, u""},
        {true, u"@\u00e9t\u00e9", true, u"\U0001D11E!"},  // UTF-16 both ways, beyond the BMP too
        {true, u"@\xD800X", false, u""},                   // an unpaired surrogate reads as U+FFFD
    };
    GFX_Translator state;
    EXPECT_EQ(state.caps(), uikit::Translator::kTranslateScriptTexts);
    for (const Case& c : cases) {
        translator_.ready = c.ready;
        std::u16string out = u"unchanged";
        EXPECT_EQ(state.translate(out, c.key), c.translated) << c.key.size();
        EXPECT_EQ(out, c.translated ? c.text : u"unchanged");
    }
    translator_.ready = true;
    EXPECT_EQ(GFX_Translator::TranslateText("@PRESS_START"), "APPUYEZ SUR START");
    EXPECT_EQ(GFX_Translator::TranslateText("@NO_SUCH_ID"), "@NO_SUCH_ID");
    EXPECT_EQ(GFX_Translator::TranslateText("PRESS_START"), "PRESS_START");
}

TEST_F(TranslatorTest, TheTextDrawerShowsTheTranslationOfAnIdTextOnceReady) {
    auto renderer = uikit::make_ref<uikit::testing::RecordingRenderer>();
    application::GFX_TextDrawer::KitEntity drawer;
    drawer.SetPainter(uikit::TextPainter::create(renderer));
    const std::string id = "@PRESS_START", translation = "APPUYEZ SUR START";
    for (bool ready : {false, true}) {
        translator_.ready = ready;
        const size_t expected = (ready ? translation : id).size();
        drawer.OnRendererEvent(application::kFrameBegin);
        drawer.DrawText(id, 640, 360, 20, application::GFX_TextDrawer::kAlignCenter, false);
        drawer.DrawColoredText(id, 0, 0, 20, 0xFFFFFFFF, application::GFX_TextDrawer::kAlignLeft);
        drawer.DrawTextInBox(0, 0, 20, {255, 255, 255, 255}, uikit::TextEffect{}, 0, id);
        ASSERT_EQ(drawer.FrameCount(), 3u);
        for (const auto& text : drawer.FrameTexts()) EXPECT_EQ(text->length(), expected) << ready;
        auto persistent = drawer.CreatePersistentText(id, uikit::RectF{0, 0, 1280, 720}, nullptr);
        ASSERT_TRUE(persistent);
        EXPECT_EQ(persistent->Text().length(), expected) << ready;
        drawer.Draw();
    }
}

TEST_F(TranslatorTest, TheCreditLineTakesTheTranslationAndNothingElse) {
    const application::CreditLineServices neutral;
    EXPECT_FALSE(neutral.IsTranslatorReady());
    EXPECT_EQ(neutral.Translate("UZA_BEAT_BY"), "") << "before the translations are in";
    translator_.ready = true;
    EXPECT_TRUE(neutral.IsTranslatorReady());
    EXPECT_EQ(neutral.Translate("UZA_BEAT_BY"), "BATTU PAR");
    EXPECT_EQ(neutral.Translate("UZA_REPLAY"), "") << "an id the translations lack";
}

TEST(KitSetUp, InstallsTheTranslatorState) {
    uikit::Ref<uikit::Translator> state =
        application::GetGFxLoader().loader.get<uikit::Translator>(uikit::Slot::translator);
    ASSERT_TRUE(state);
    EXPECT_NE(dynamic_cast<GFX_Translator*>(state.get()), nullptr);
}

}  // namespace
