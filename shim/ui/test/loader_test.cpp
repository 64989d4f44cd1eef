// The loader: its typed slots, and movie loading with the slots of the moment (sharing, the
// snapshot rule, URL building, images from the image loader and from files, imports, failures).
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../src/movie_def_local.h"
#include "base/png_codec.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/translator.h"

namespace uikit {
namespace {

// Counts the calls to abandon_all, which is how a test sees whether cancel_loading reached this
// runner.
class CountingRunner final : public TaskRunner {
public:
    void abandon_all() override { ++abandons; }
    int abandons = 0;
};

// Opens nothing: the tests using it need an object of the opener type, not files.
class NullOpener final : public FileOpener {
public:
    Ref<File> open(const char*) override { return {}; }
};

class NullLog final : public Log {
public:
    void message(uint32_t, const char*, va_list) override {}
};

class NullTranslator final : public Translator {
public:
    bool translate(std::u16string&, std::u16string_view) override { return false; }
};

TEST(LoaderSlots, TakeOnlyObjectsOfTheirType) {
    Loader loader;
    // The objects are held as plain Object references so that the compiler cannot settle whether
    // they fit; set_slot has to find out at run time.
    const Ref<Object> opener = make_ref<NullOpener>();
    const Ref<Object> runner = TaskRunner::inline_runner();
    const Ref<Object> log = make_ref<NullLog>();
    const Ref<Object> translator = make_ref<NullTranslator>();
    const Ref<Object> render = make_ref<RenderSlot>();
    const Ref<Object> png = make_png_decoder();
    const Ref<Object> maker = make_ref<ImageMaker>(true);
    const Ref<Object> library = make_ref<FontLibrary>();
    // Rows run in order on one loader, so a refused object often meets a slot filled by an earlier
    // row. The second row offers a runner to the opener slot and must leave the opener of the
    // first row there.
    const struct {
        Slot slot;
        Object* object;
        bool taken;
    } kCases[] = {
        {Slot::file_opener, opener.get(), true},
        {Slot::file_opener, runner.get(), false},
        {Slot::task_runner, runner.get(), true},
        {Slot::task_runner, log.get(), false},
        {Slot::log, log.get(), true},
        {Slot::translator, translator.get(), true},
        {Slot::translator, log.get(), false},
        {Slot::render, log.get(), false},
        {Slot::render, render.get(), true},
        {Slot::png, png.get(), true},
        {Slot::jpeg, png.get(), false},
        {Slot::image_maker, maker.get(), true},
        {Slot::font_library, library.get(), true},
        {Slot::font_map, library.get(), false},
        {Slot::ext_call, log.get(), false},  // instances only
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        // The occupant before the call is what a refusal must leave in place, be it an object or
        // nothing.
        const Ref<Object> before = loader.get_slot(c.slot);
        // The table stores raw pointers and the references above own the objects; retain makes a
        // further reference for the slot to keep.
        EXPECT_EQ(loader.set_slot(c.slot, Ref<Object>::retain(c.object)), c.taken);
        EXPECT_EQ(loader.get_slot(c.slot).get(), c.taken ? c.object : before.get());
    }
    // Null is accepted for a slot and clears it.
    EXPECT_TRUE(loader.set_slot(Slot::file_opener, nullptr));
    EXPECT_FALSE(loader.get_slot(Slot::file_opener));
    // The one reference left is the local variable: the table has raw pointers, and `before` was
    // released at the end of each pass.
    EXPECT_EQ(opener->ref_count(), 1u);  // the cleared slot let it go
}

TEST(LoaderSlots, CancelLoadingAbandonsOnTheInstalledRunnerOnly) {
    Loader loader(make_ref<NullOpener>());
    // The opener passed to the constructor has to show up in the same slot that set_slot would
    // fill.
    EXPECT_TRUE(loader.get<FileOpener>(Slot::file_opener));
    loader.cancel_loading();  // no runner: nothing to abandon

    Ref<CountingRunner> runner = make_ref<CountingRunner>();
    ASSERT_TRUE(loader.set_slot(Slot::task_runner, runner));
    loader.cancel_loading();
    EXPECT_EQ(runner->abandons, 1);
    // After the slot is cleared the runner is still alive here, but the loader must no longer
    // reach it, so the count stays at 1.
    ASSERT_TRUE(loader.set_slot(Slot::task_runner, nullptr));
    loader.cancel_loading();
    EXPECT_EQ(runner->abandons, 1);
}

// A 2x1 RGBA PNG: one red pixel, one blue.
std::string LoadTinyPng() {
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::vector<uint8_t> bytes;
    // The eight bytes are two pixels of four channels in one row. The result is returned as a
    // string because that is the form in which the tests hand files to the opener.
    vorlin::EncodePng({2, 1, vorlin::PngPixelFormat::kRgba, pixels, {}}, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Gives each test a loader with an in-memory opener, a capturing log and a PNG decoder. Other
// slots are left alone, so tests that need an image loader, a font map or a URL builder install
// their own.
class LoaderLoading : public ::testing::Test {
protected:
    LoaderLoading() {
        loader.set_slot(Slot::log, log);
        loader.set_slot(Slot::png, make_png_decoder());
    }
    Ref<MovieDef> load(const char* path, uint32_t flags = 0) { return loader.create_movie(path, flags); }
    // Reaches into the loaded definition's internals, for checks on slots, fonts and imports.
    static const movie_detail::DefContents& of(const Ref<MovieDef>& movie) { return movie->contents(); }

    // Members are built in the order declared, so the opener must stay above the loader that is
    // constructed from it. The constructor body, which fills the slots, runs after all three
    // exist.
    Ref<testing::MemoryFileOpener> opener = make_ref<testing::MemoryFileOpener>();
    Ref<testing::CaptureLog> log = make_ref<testing::CaptureLog>();
    Loader loader{opener};
};

constexpr const char* kLoadSmallMovie = "gfx 1\nstage 320 200 fps 30\nroot frames 12\nend\n";

TEST_F(LoaderLoading, ReadsTheStageAndItsRoot) {
    opener->put("ui/small.gfx", kLoadSmallMovie);
    Ref<MovieDef> movie = load("ui/small.gfx");
    ASSERT_TRUE(movie) << log->text();
    EXPECT_EQ(movie->width(), 320.0f);
    EXPECT_EQ(movie->height(), 200.0f);
    EXPECT_EQ(movie->fps(), 30.0f);
    EXPECT_EQ(movie->frame_count(), 12);
    EXPECT_EQ(movie->path(), "ui/small.gfx");
    // A clean load writes nothing to the log, and other tests rely on that when they compare the
    // whole text.
    EXPECT_EQ(log->text(), "");
}

TEST_F(LoaderLoading, ShareAnswersTheLiveDefinitionOfThePathOnly) {
    opener->put("ui/small.gfx", kLoadSmallMovie);
    // Sharing is asked for by flag, and the open count of 1 after two calls shows that the second
    // was answered without reading the file.
    Ref<MovieDef> first = load("ui/small.gfx", kLoadShare);
    Ref<MovieDef> again = load("ui/small.gfx", kLoadShare);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(opener->opens("ui/small.gfx"), 1);

    // Without the flag the path is read afresh even though a shared definition is alive, which
    // makes the second open; the fonts-only load makes the third.
    Ref<MovieDef> unshared = load("ui/small.gfx");
    EXPECT_NE(unshared.get(), first.get());
    Ref<MovieDef> fontsOnly = load("ui/small.gfx", kLoadShare | kLoadFontsOnly);
    EXPECT_NE(fontsOnly.get(), first.get()) << "a fonts-only definition holds less";
    EXPECT_EQ(opener->opens("ui/small.gfx"), 3);

    // The cache holds definitions weakly: once let go, the next shared load reads the file.
    first = again = unshared = nullptr;
    // `fontsOnly` is still held at this point, so the fourth open also shows that a live
    // fonts-only definition is not handed out for a full load.
    Ref<MovieDef> fresh = load("ui/small.gfx", kLoadShare);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(opener->opens("ui/small.gfx"), 4);
    EXPECT_EQ(load("ui/small.gfx", kLoadShare).get(), fresh.get());
}

TEST_F(LoaderLoading, ADefinitionKeepsTheSlotsOfItsLoad) {
    opener->put("ui/small.gfx", kLoadSmallMovie);
    // Kept in a local so that it can be compared after the loader's slot has moved on to another
    // map.
    Ref<FontMap> before = make_ref<FontMap>();
    loader.set_slot(Slot::font_map, before);
    Ref<MovieDef> movie = load("ui/small.gfx");
    ASSERT_TRUE(movie);
    loader.set_slot(Slot::font_map, make_ref<FontMap>());

    // The definition carries the slots as they were when it was loaded, so a later set_slot
    // affects later loads and leaves this one alone.
    EXPECT_EQ(loader_detail::find_slot(of(movie).slots, Slot::font_map).get(), before.get());
    Ref<MovieDef> later = load("ui/small.gfx");
    EXPECT_NE(loader_detail::find_slot(of(later).slots, Slot::font_map).get(), before.get());
}

TEST_F(LoaderLoading, DefinitionsOutliveTheirLoader) {
    Ref<MovieDef> movie;
    {
        // This loader lives just for the inner block; the definition has to stay usable after it
        // is destroyed.
        Loader own(opener);
        opener->put("ui/small.gfx", kLoadSmallMovie);
        movie = own.create_movie("ui/small.gfx", kLoadShare);
    }
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->frame_count(), 12);
    movie = nullptr;  // leaves the share cache of the loader's inner state, which goes with it
}

// Records what the URL builder is asked, and sends image files to an "hd/" folder.
class LoadRecordingBuilder final : public UrlBuilder {
public:
    void build(std::string& out, const UrlRequest& request) override {
        // Notes the request as "use file @parent" before any redirection, so the list shows what
        // the loader asked and not what was answered.
        asked.push_back(std::to_string(static_cast<int>(request.use)) + " " + request.file + " @" + request.parent);
        UrlRequest redirected = request;
        // The request carries a plain character pointer, so this string must outlive the
        // default_build call that reads it through `redirected`.
        const std::string hd = std::string("hd/") + request.file;
        // Imports pass through unchanged; image files alone get the extra folder.
        if (request.use == UrlUse::image_file) redirected.file = hd.c_str();
        default_build(out, redirected);
    }
    std::vector<std::string> asked;
};

TEST_F(LoaderLoading, TheUrlBuilderMakesImportAndImagePathsFromTheParentFolder) {
    opener->put("ui/menu.gfx",
                "gfx 1\nstage 64 64\nimage logo file \"img/logo.png\"\nroot\n"
                "movie news \"parts/news.gfx\" 0 0\nend\n");
    opener->put("ui/parts/news.gfx", "gfx 1\nstage 32 32\nimage dot file \"dot.png\"\n");
    auto builder = make_ref<LoadRecordingBuilder>();
    loader.set_slot(Slot::url_builder, builder);

    ASSERT_TRUE(load("ui/menu.gfx"));
    // In these entries 2 marks an image file and 1 an import. The movie passed to create_movie is
    // not in the list, so its path is used as given. The nested image is asked with the folder of
    // the importing movie's child, ui/parts/, and not that of the top movie.
    EXPECT_EQ(builder->asked,
              (std::vector<std::string>{"2 img/logo.png @ui/", "1 parts/news.gfx @ui/", "2 dot.png @ui/parts/"}));
    // The images were not stored in the opener, yet their paths appear here: the opener lists
    // attempts, and a missing image does not stop the load.
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{"ui/menu.gfx", "ui/hd/img/logo.png", "ui/parts/news.gfx",
                                                          "ui/parts/hd/dot.png"}));
}

// Makes the inherited rule callable from the test, which uses it without creating a builder.
class LoadDefaultRule final : public UrlBuilder {
public:
    using UrlBuilder::default_build;
};

TEST(LoaderUrls, DefaultRuleJoinsParentAndFileUnlessTheFileIsAbsoluteOrAUrl) {
    const struct {
        const char* file;
        const char* parent;
        const char* out;
    } kCases[] = {
        {"img/a.png", "ui/", "ui/img/a.png"},
        {"a.png", "", "a.png"},
        {"/data/a.png", "ui/", "/data/a.png"},
        {"live://a", "ui/", "live://a"},
    };
    for (const auto& c : kCases) {
        // Starts with old text to show that the rule replaces the output and does not append to
        // it.
        std::string out = "stale";
        LoadDefaultRule::default_build(out, UrlRequest{UrlUse::image_file, c.file, c.parent});
        EXPECT_EQ(out, c.out);
    }
}

// Answers `url` images by name: "live://one" is an image, anything else none.
class LoadUrlImages final : public ImageLoader {
public:
    Ref<ImageSource> load(const char* url) override {
        // Recorded before the answer is chosen, so refused names are listed as well.
        asked.push_back(url);
        return std::string(url) == "live://one" ? one : nullptr;
    }
    Ref<ImageSource> one = make_ref<ImageSourceBase>(DecodedImage{ImageFormat::rgb24, 1, 1, {1, 2, 3}});
    std::vector<std::string> asked;
};

TEST_F(LoaderLoading, UrlImagesComeFromTheImageLoaderAndNoneDrawsNothing) {
    opener->put("ui/live.gfx",
                "gfx 1\nstage 64 64\nimage a url \"live://one\"\nimage b url \"live://none\"\n"
                "export a \"One\"\nexport b \"None\"\n");
    auto images = make_ref<LoadUrlImages>();
    loader.set_slot(Slot::image_loader, images);

    Ref<MovieDef> movie = load("ui/live.gfx");
    ASSERT_TRUE(movie) << log->text();
    // One request per image line, in the order of the file and with the URL passed unchanged.
    EXPECT_EQ(images->asked, (std::vector<std::string>{"live://one", "live://none"}));
    ASSERT_TRUE(movie->find_export("One"));
    // Pointer equality: the loader's own image object is used, not a copy of it.
    EXPECT_EQ(movie->find_export("One")->image(), images->one.get());
    ASSERT_TRUE(movie->find_export("None"));
    // An image that was not supplied still has its export, which answers with a null image. A name
    // that was not exported has no export at all, as the next check shows.
    EXPECT_EQ(movie->find_export("None")->image(), nullptr);
    EXPECT_FALSE(movie->find_export("Other"));
    EXPECT_EQ(log->text(), "");
}

TEST_F(LoaderLoading, FileImagesAreDecodedAndBadOnesDrawNothing) {
    const std::string png = LoadTinyPng();
    // "png" and "cut" in `bytes` are tags replaced below by the whole tiny PNG or its first half;
    // other values are the file's content as written.
    const struct {
        const char* name;
        const char* bytes;  // null: no such file
        bool withPng;
        const char* message;  // expected log ("" when the image loads)
    } kCases[] = {
        {"good", "png", true, ""},
        {"missing", nullptr, true, "ui/m.gfx:3: image 'pic': cannot open 'ui/pic.png'\n"},
        {"garbage", "GIF89a", true, "ui/m.gfx:3: image 'pic': not a PNG or JPEG file\n"},
        {"cut", "cut", true, "ui/m.gfx:3: image 'pic': truncated\n"},
        {"no decoder", "png", false, "ui/m.gfx:3: image 'pic': no PNG decoder\n"},
        {"jpeg, no decoder", "\xFF\xD8\xFF\xE0", true, "ui/m.gfx:3: image 'pic': no JPEG decoder\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's members of the same names. The fixture's loader already
        // has a PNG decoder, which the "no decoder" case must do without.
        auto opener = make_ref<testing::MemoryFileOpener>();
        auto log = make_ref<testing::CaptureLog>();
        Loader loader(opener);
        loader.set_slot(Slot::log, log);
        if (c.withPng) loader.set_slot(Slot::png, make_png_decoder());
        // The image stands on the third line, which is where the ":3:" in the expected messages
        // comes from.
        opener->put("ui/m.gfx", "gfx 1\nstage 8 8\nimage pic file \"pic.png\"\nexport pic \"Pic\"\n");
        // The halved PNG still begins with the PNG signature, so it is recognised as one and fails
        // in decoding, with "truncated" and not "not a PNG or JPEG file".
        const std::string bytes = !c.bytes                        ? ""
                                  : std::string(c.bytes) == "png" ? png
                                  : std::string(c.bytes) == "cut" ? png.substr(0, png.size() / 2)
                                                                  : c.bytes;
        if (c.bytes) opener->put("ui/pic.png", bytes);

        Ref<MovieDef> movie = loader.create_movie("ui/m.gfx", 0);
        ASSERT_TRUE(movie) << "a bad image does not fail the load";
        EXPECT_EQ(log->text(), c.message);
        ImageSource* image = movie->find_export("Pic")->image();
        // An empty expected message marks the one case that yields an image. The export is there
        // in the others too, so it is dereferenced without a check.
        EXPECT_EQ(image != nullptr, *c.message == '\0');
        if (image) {
            EXPECT_EQ(image->width(), 2);
        }
    }
}

TEST_F(LoaderLoading, FailedLoadsAnswerNullAndSayWhereAndWhy) {
    opener->put("ui/not.gfx", "hello\n");
    opener->put("ui/script.gfx", "gfx 1\nstage 8 8\nscript\nfunction broken(\n");
    // The length is given because the literal contains zero bytes: 4 for the tag, 4 for the
    // unpacked length and 4 of filler. The fixture installs no inflater, so the load ends before
    // the filler matters.
    opener->put("ui/packed.gfx", std::string("UIMZ\x04\0\0\0xxxx", 12));
    // One byte over the limit is the smallest size that has to be refused.
    opener->put("ui/huge.gfx", std::string(gfx::kMaxMovieBytes + 1, ' '));
    // The same file with a broken script appears three times: it fails a full load, and it loads
    // when the flags leave the script out. For the failing case just the start of the message is
    // fixed, since the rest is the script compiler's own wording.
    const struct {
        const char* path;
        uint32_t flags;
        bool loads;
        const char* message;  // the log's text starts with it
    } kCases[] = {
        {"ui/none.gfx", 0, false, "Error: GFxLoader failed to open 'ui/none.gfx'\n"},
        {"ui/not.gfx", 0, false, "ui/not.gfx:1: not a gfx movie\n"},
        {"ui/script.gfx", 0, false, "ui/script.gfx:"},
        {"ui/script.gfx", kLoadNoScript, true, ""},
        {"ui/script.gfx", kLoadFontsOnly, true, ""},
        {"ui/packed.gfx", 0, false, "ui/packed.gfx:0: no zlib inflater\n"},
        {"ui/huge.gfx", 0, false, "ui/huge.gfx:0: file larger than 4 MiB\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // A new log for each row, put in the place of the previous one, so that `text` holds the
        // messages of this load alone.
        auto log = make_ref<testing::CaptureLog>();
        loader.set_slot(Slot::log, log);
        EXPECT_EQ(static_cast<bool>(load(c.path, c.flags)), c.loads);
        const std::string text = log->text();
        EXPECT_EQ(text.substr(0, std::string(c.message).size()), c.message);
        if (!c.loads) {
            // A failure is reported once, not again by each layer it passes through.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
    }
}

TEST(LoaderPacked, CompressedMoviesLoadWithTheInflaterGivenToTheLoader) {
    const std::string text = kLoadSmallMovie;
    std::vector<uint8_t> packed(compressBound(text.size()));
    uLongf size = packed.size();
    ASSERT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    // The header stores the length of the unpacked text, not of the compressed data.
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::string file = "UIMZ";
    // Writes the length lowest byte first. The small movie is 46 characters long, so the four
    // bytes are 2E 00 00 00 in hexadecimal.
    for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(length >> shift & 0xFF);
    // `packed` still has its worst-case length here, so the count comes from `size`, which
    // compress() set to the bytes used.
    file.append(reinterpret_cast<const char*>(packed.data()), size);
    auto opener = make_ref<testing::MemoryFileOpener>();
    opener->put("ui/packed.gfx", file);

    // This constructor takes the inflater and the JPEG decoder along with the opener; the next
    // check confirms that the decoder landed in its slot.
    Loader loader(opener, make_zlib_inflater(), make_jpeg_decoder());
    EXPECT_TRUE(loader.get<JpegDecoder>(Slot::jpeg));
    Ref<MovieDef> movie = loader.create_movie("ui/packed.gfx", 0);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->frame_count(), 12);
}

TEST_F(LoaderLoading, FontsOnlyResolvesFontsAndSkipsImagesImportsAndScript) {
    // Apart from the fonts, the movie is full of things that a complete load would act on or
    // report: a URL image, a picture and an import that do not exist, and a script that does not
    // parse.
    opener->put("ui/fonts.gfx",
                "gfx 1\nstage 8 8\nfont \"Title\" family \"DejaVu Sans\" bold scale 1.5\n"
                "font \"Odd\" family \"No Such Family\"\n"
                "image logo url \"live://one\"\nimage pic file \"pic.png\"\n"
                "root\nmovie news \"news.gfx\" 0 0\nend\nscript\nbroken(\n");
    auto images = make_ref<LoadUrlImages>();
    loader.set_slot(Slot::image_loader, images);

    Ref<MovieDef> movie = load("ui/fonts.gfx", kLoadFontsOnly);
    ASSERT_TRUE(movie) << log->text();
    EXPECT_TRUE(images->asked.empty());
    // The movie is the one file opened, so neither pic.png nor news.gfx was even tried.
    EXPECT_EQ(opener->opened(), std::vector<std::string>{"ui/fonts.gfx"});
    const auto& fonts = of(movie).fonts;
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].family, "DejaVu Sans");
    EXPECT_TRUE(fonts[0].bold);
    EXPECT_EQ(fonts[0].scale, 1.5f);
    // The bold flag has to select the file of the bold face, so this check needs DejaVu Sans Bold
    // to be available to the font lookup.
    EXPECT_NE(fonts[0].file.find("DejaVuSans-Bold"), std::string::npos) << fonts[0].file;
    EXPECT_EQ(fonts[1].file, "") << "an unknown family is left to the fallback at layout";
}

TEST_F(LoaderLoading, TheFontLibraryFindsTheFontsOfTheMoviesAddedLastFirst) {
    opener->put("ui/a.gfx", "gfx 1\nstage 8 8\nfont \"Title\" family \"DejaVu Sans\"\n");
    opener->put("ui/b.gfx", "gfx 1\nstage 8 8\nfont \"Title\" family \"DejaVu Serif\"\n");
    Ref<FontLibrary> library = make_ref<FontLibrary>();
    MovieFont found;
    EXPECT_FALSE(library->find("Title", found));
    // The definition returned by load is a temporary that this test does not hold on to, so the
    // library has to keep what it needs for the later find.
    library->add_fonts(*load("ui/a.gfx", kLoadFontsOnly), false);
    library->add_fonts(*load("ui/b.gfx", kLoadFontsOnly), true);
    ASSERT_TRUE(library->find("Title", found));
    // Both movies define "Title", and the one added later wins.
    EXPECT_EQ(found.family, "DejaVu Serif");
    EXPECT_EQ(library->movie_count(), 2u);
    // The second argument of add_fonts was true for one of the two movies, and that one is counted
    // as pinned.
    EXPECT_EQ(library->pinned_count(), 1u);
    library->clear();
    // clear drops pinned movies too: the second one also defined "Title" and would otherwise still
    // be found.
    EXPECT_FALSE(library->find("Title", found));
}

// A movie that imports `next` (none when empty).
std::string LoadImporter(const std::string& next) {
    return "gfx 1\nstage 8 8\nroot\n" + (next.empty() ? "" : "movie child \"" + next + "\" 0 0\n") + "end\n";
}

TEST_F(LoaderLoading, ImportsNestFourDeepAndCyclesOrFailuresLeaveEmptyClips) {
    // Stores m0 to m5, each naming the next. m5 names an m6 that is not stored, which does not
    // matter because m5 itself must not be opened.
    for (int i = 0; i <= 5; ++i)
        opener->put("m" + std::to_string(i) + ".gfx", LoadImporter("m" + std::to_string(i + 1) + ".gfx"));
    Ref<MovieDef> top = load("m0.gfx");
    ASSERT_TRUE(top) << log->text();
    const MovieDef* level = top.get();
    // Steps from m0 down to m4, the fourth nested level and the last one allowed.
    for (int depth = 1; depth <= 4; ++depth) {
        ASSERT_EQ(level->contents().imports.size(), 1u);
        level = level->contents().imports[0].get();
        ASSERT_TRUE(level) << "depth " << depth;
        EXPECT_EQ(level->path(), "m" + std::to_string(depth) + ".gfx");
    }
    // `level` is now m4. Its refused import keeps an entry in the list, empty, so positions still
    // match the import lines.
    EXPECT_FALSE(level->contents().imports[0]);
    // The depth is checked before the file is opened, so going too deep costs no read.
    EXPECT_EQ(opener->opens("m5.gfx"), 0);
    EXPECT_EQ(log->text(), "m4.gfx:4: import 'm5.gfx': nested deeper than 4 movies\n");

    // A second log separates the messages of this part from the depth message already checked.
    auto cycleLog = make_ref<testing::CaptureLog>();
    loader.set_slot(Slot::log, cycleLog);
    opener->put("a.gfx", LoadImporter("b.gfx"));
    opener->put("b.gfx", LoadImporter("a.gfx"));
    opener->put("c.gfx", LoadImporter("gone.gfx"));
    Ref<MovieDef> a = load("a.gfx");
    ASSERT_TRUE(a);
    ASSERT_TRUE(of(a).imports[0]);
    // The cycle is cut where it closes: a holds b, and b's import of a is left empty. Both movies
    // load.
    EXPECT_FALSE(of(a).imports[0]->contents().imports[0]);
    Ref<MovieDef> c = load("c.gfx");
    ASSERT_TRUE(c);
    EXPECT_FALSE(of(c).imports[0]);
    // A cycle gives one message. A missing file gives two, one from the failed load and one naming
    // the line that imported it.
    EXPECT_EQ(cycleLog->text(),
              "b.gfx:4: import 'a.gfx': import cycle\n"
              "Error: GFxLoader failed to open 'gone.gfx'\n"
              "c.gfx:4: import 'gone.gfx' failed\n");
}

// Three levels of movies each importing the next one three times: every file is read once, not
// once per path through the fan-out, and every import line gets the one definition.
TEST_F(LoaderLoading, AMovieImportedManyTimesIsReadOncePerLoad) {
    // Writes three imports of the same file under different clip names.
    auto fanOut = [](const std::string& next) {
        std::string text = "gfx 1\nstage 8 8\nroot\n";
        for (int i = 0; i < 3; ++i) text += "movie c" + std::to_string(i) + " \"" + next + "\" 0 0\n";
        return text + "end\n";
    };
    opener->put("f0.gfx", fanOut("f1.gfx"));
    opener->put("f1.gfx", fanOut("f2.gfx"));
    opener->put("f2.gfx", LoadImporter(""));
    // Loaded without the sharing flag, so reuse inside a single load does not depend on it.
    Ref<MovieDef> top = load("f0.gfx");
    ASSERT_TRUE(top) << log->text();
    EXPECT_EQ(opener->opens("f1.gfx"), 1);
    // There are 3 * 3 = 9 paths from f0 down to f2, which is how often the file would be read if
    // each import loaded its own copy.
    EXPECT_EQ(opener->opens("f2.gfx"), 1);
    ASSERT_EQ(of(top).imports.size(), 3u);
    EXPECT_EQ(of(top).imports[0].get(), of(top).imports[2].get());
    EXPECT_EQ(log->text(), "");
}

TEST(LoaderGlyphCache, StartsWithTheKitDefaultsAndKeepsWhatIsSet) {
    Loader loader;
    const GlyphCacheConfig defaults = loader.glyph_cache_config();
    // Packing the fields into a list compares them in one go and prints the full set on a
    // mismatch.
    EXPECT_EQ((std::vector<int>{defaults.tex_w, defaults.tex_h, defaults.max_textures, defaults.max_slot_h,
                                defaults.slot_pad, defaults.update_w, defaults.update_h}),
              (std::vector<int>{1024, 1024, 1, 48, 2, 256, 512}));
    // The values are given by position, third max_textures and fourth max_slot_h, so reordering
    // the fields of the configuration would change what this sets.
    loader.set_glyph_cache_config({512, 512, 8, 62, 2, 512, 512});
    EXPECT_EQ(loader.glyph_cache_config().max_textures, 8);
    EXPECT_EQ(loader.glyph_cache_config().max_slot_h, 62);
}

}  // namespace
}  // namespace uikit
