// The text painter's font resolution: the font map, then the movie's `font` lines, then the font
// library, then a fontconfig family, then "sans-serif" with one warning per name, each told apart
// by the DejaVu file whose face was chosen.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../src/text_local.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/memory_file_opener.h"

namespace uikit {
namespace {

// Movies are loaded from text held in memory, while the font files named by the tests must be
// installed on the machine.
class FontResolverTest : public ::testing::Test {
protected:
    // A movie made only of these `font` lines.
    Ref<MovieDef> LoadFonts(const std::string& path, const std::string& fontLines) {
        // Stores the text under `path` before loading it, with the version and stage lines the
        // reader demands in front. Each movie of a test needs its own path, or the later text
        // would take the place of the earlier one.
        files->put(path, "gfx 1\nstage 8 8\n" + fontLines);
        Loader loader(files);
        // Loading writes to its own log, so its messages stay out of the list of resolver warnings
        // that the test compares as a whole.
        loader.set_slot(Slot::log, loadLog);
        return loader.create_movie(path.c_str(), 0);
    }

    Ref<testing::MemoryFileOpener> files = make_ref<testing::MemoryFileOpener>();
    Ref<testing::CaptureLog> loadLog = make_ref<testing::CaptureLog>();
};

TEST_F(FontResolverTest, NamesGoThroughTheMapTheMoviesFontsTheLibraryFontconfigThenSansSerif) {
    Ref<MovieDef> movie = LoadFonts("ui/movie.gfx",
                                    "font \"Title\" family \"DejaVu Serif\" bold scale 1.5\n"
                                    "font \"Shared\" family \"DejaVu Sans Mono\"\n"
                                    "font \"Lost\" family \"No Such Family\"\n");
    // "Shared" is in both movies with different families, so the file chosen shows which source
    // won. "Caption" is here as a serif font and in the map as a sans one for the same reason.
    Ref<MovieDef> installed = LoadFonts("ui/installed.gfx",
                                        "font \"Shared\" family \"DejaVu Serif\"\n"
                                        "font \"Note\" family \"DejaVu Serif\" italic\n"
                                        "font \"Caption\" family \"DejaVu Serif\"\n");
    // Both movies are dereferenced below, so a failed load ends the test here and prints why.
    ASSERT_TRUE(movie && installed) << loadLog->text();
    auto library = make_ref<FontLibrary>();
    library->add_fonts(*installed, false);
    auto map = make_ref<FontMap>();
    map->add("Body", "DejaVu Sans Mono");
    map->add("Caption", "DejaVu Sans", 0x2);
    // "Heading" leads to the movie's font "Title", not to a family: the map's scale 2.0 and the
    // font's own 1.5 multiply to 3.0.
    map->add("Heading", "Title", 0, 2.0f);
    auto log = make_ref<testing::CaptureLog>();
    text_detail::FontResolver resolver({map, movie, library}, log);

    // The style asked for matters only where the source does not fix it: "Title" asked in style 2
    // still gives its declared bold file, while the family "DejaVu Serif" asked in style 1 gives
    // the bold one.
    struct Case {
        const char* what;
        const char* name;
        uint32_t style;
        const char* file;
        float scale;
    } cases[] = {
        {"font map to a family", "Body", 0, "DejaVuSansMono.ttf", 1.0f},
        {"font map before the library, bold forced", "Caption", 0, "DejaVuSans-Bold.ttf", 1.0f},
        {"font map to a movie font: both scales", "Heading", 0, "DejaVuSerif-Bold.ttf", 3.0f},
        {"movie font in its declared style", "Title", 2, "DejaVuSerif-Bold.ttf", 1.5f},
        {"movie font before the library's", "Shared", 0, "DejaVuSansMono.ttf", 1.0f},
        {"only in the library", "Note", 0, "DejaVuSerif-Italic.ttf", 1.0f},
        {"fontconfig family", "DejaVu Serif", 1, "DejaVuSerif-Bold.ttf", 1.0f},
        {"movie font without a file", "Lost", 0, "DejaVuSans.ttf", 1.0f},
        {"unknown", "Nowhere", 0, "DejaVuSans.ttf", 1.0f},
        {"unknown in another style", "Nowhere", 1, "DejaVuSans-Bold.ttf", 1.0f},
    };
    // Filled in the first pass, one face per case in case order, so `first[i]` belongs to
    // `cases[i]`. The second pass is the one that tests that the same face object comes back.
    std::vector<text_detail::FontFace*> first;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(::testing::Message() << c.what << ", pass " << pass);
            // Reset for each case, so a scale left by the previous one cannot satisfy the check.
            float scale = 0.0f;
            text_detail::FontFace* face = resolver.resolve(c.name, c.style, scale);
            ASSERT_TRUE(face);
            const std::string& file = face->file();
            // Compares the name after the last slash only, because the font directory differs
            // between systems.
            EXPECT_EQ(file.substr(file.rfind('/') + 1), c.file);
            EXPECT_FLOAT_EQ(scale, c.scale);
            if (pass == 0) first.push_back(face);
            EXPECT_EQ(face, first[i]) << "asked again, the resolved face is kept";
        }
    }
    std::vector<std::string> warnings;
    for (const auto& m : log->messages()) warnings.push_back(std::to_string(m.type) + " " + m.text);
    // "Nowhere" is asked for four times, in two styles over two passes, and "Lost" twice, yet each
    // is reported once. The order is that of the first requests, and the leading 2 is the message
    // type.
    EXPECT_EQ(warnings, (std::vector<std::string>{"2 Warning: font 'Lost' not found, using sans-serif\n",
                                                  "2 Warning: font 'Nowhere' not found, using sans-serif\n"}));
}

// A character no face of the name has comes from the first font of "sans-serif"'s ranking that
// covers it, found once; a character no installed font has gets none.
TEST_F(FontResolverTest, ACharacterTheFaceLacksIsCoveredByAnotherFace) {
    // With no map, movie or library given, only installed fonts can answer.
    text_detail::FontResolver resolver({}, make_ref<testing::CaptureLog>());
    float scale = 0.0f;
    text_detail::FontFace* latin = resolver.resolve("DejaVu Sans", 0, scale);
    ASSERT_TRUE(latin);
    // Glyph index 0 means that the face has no such character. Without this precondition the
    // search below would not need another face.
    ASSERT_EQ(latin->glyph_index(U'あ'), 0u);
    for (char32_t c : {U'あ', U'漢', U'Ｓ'}) {
        text_detail::FontFace* face = resolver.covering(c, 0);
        ASSERT_TRUE(face) << "no installed font covers U+" << std::hex << static_cast<uint32_t>(c)
                          << ": is fonts-ipafont-gothic installed (scripts/setup.sh)?";
        EXPECT_NE(face->glyph_index(c), 0u) << face->file();
        EXPECT_EQ(resolver.covering(c, 0), face);
    }
    EXPECT_EQ(resolver.covering(U'\U0010FFFD', 0), nullptr);  // private use: no font has it
}

}  // namespace
}  // namespace uikit
