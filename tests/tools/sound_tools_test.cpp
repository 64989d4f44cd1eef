// The sound tools: the media generator's recipes and its byte-identical Vorbis, the sound
// generator's banks and its errors, the demo's sound sources against what the program and the
// demo's scripts load and post, and the renderer's WAV of a demo event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "mediagen/mediagen.h"
#include "snd/bank_format.h"
#include "soundgen/soundgen.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
namespace bank = snd::bank;
namespace mediagen = application::mediagen;
namespace soundgen = application::soundgen;

// --- The media generator -------------------------------------------------------------------------

mediagen::Pcm Make(const char* recipeText, double seconds, uint32_t rate, uint8_t channels, uint32_t seed = 1) {
    mediagen::Recipe recipe;
    std::string why;
    // A recipe that fails to parse is recorded as a failure but does not stop the helper.
    // Synthesis then runs on whatever the recipe holds, so the parse message is the one to read
    // first.
    EXPECT_TRUE(mediagen::ParseRecipe(recipeText, recipe, why)) << why;
    return mediagen::Synthesize(recipe, seconds, rate, channels, seed);
}

// Each row is parsed into a fresh recipe and message. An empty fragment marks text that must
// parse; otherwise the fragment is a piece of the message the parser must give, so rewording a
// message in the parser means changing its row here.
TEST(MediagenTest, RecipesParseOrSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* fragment;  // empty: the recipe is good
    } const kCases[] = {
        {"tone:440,660", ""},
        {"square:220", ""},
        {"noise", ""},
        {"sweep:800-200", ""},
        {"kick", ""},
        {"chime", ""},
        {"chime:1320", ""},
        {"melody:C4,E4*2,-,Bb3@120", ""},
        {"buzz:440", "unknown recipe 'buzz'"},
        {"tone", "needs arguments"},
        {"tone:440,x", "bad frequency 'x'"},
        {"square:-5", "bad frequency '-5'"},
        {"sweep:800", "a sweep is <hz>-<hz>"},
        {"noise:3", "takes no arguments"},
        {"melody:C4,E4", "a melody is <notes>@<bpm>"},
        {"melody:C4,H4@120", "bad note 'H4'"},
        {"melody:C4*0@120", "bad note length"},
    };
    for (const Case& c : kCases) {
        mediagen::Recipe recipe;
        std::string why;
        // The first character of the fragment decides what is expected: a terminating zero means
        // an empty fragment and so a successful parse. For "buzz:440" it is 'u', so the parser
        // must return false.
        EXPECT_EQ(mediagen::ParseRecipe(c.text, recipe, why), *c.fragment == 0) << c.text;
        // Searching for an empty string succeeds at position 0, so this check constrains the
        // message of the bad recipes and passes for the good ones whatever they leave in it.
        EXPECT_NE(why.find(c.fragment), std::string::npos) << c.text << ": " << why;
    }
    float hz = 0;
    ASSERT_TRUE(mediagen::NoteFrequency("A4", hz));
    EXPECT_FLOAT_EQ(hz, 440.0f);
    // C#5 lies four equal-tempered semitones above A4: 440 * 2^(4/12) is about 554.37 Hz. The
    // result is irrational, hence a tolerance here where A4 itself is compared as a float.
    ASSERT_TRUE(mediagen::NoteFrequency("C#5", hz));
    EXPECT_NEAR(hz, 554.37f, 0.01f);
    mediagen::Envelope envelope;
    std::string why;
    EXPECT_TRUE(mediagen::ParseEnvelope("0.01,0.1,0.5,0.2", envelope, why));
    // This text differs from the accepted one just in its third number, 1.5 in place of 0.5, so
    // that value is what gets refused. The next line drops the fourth number, which is not
    // optional.
    EXPECT_FALSE(mediagen::ParseEnvelope("0.01,0.1,1.5,0.2", envelope, why));
    EXPECT_FALSE(mediagen::ParseEnvelope("0.01,0.1,0.5", envelope, why));
}

// A tone has its pitch, its length and its level; every channel carries it; the envelope opens
// from and closes to silence. A recipe built by hand without a frequency plays A4.
TEST(MediagenTest, ToneHasItsPitchLengthAndEnvelope) {
    const mediagen::Pcm pcm = Make("tone:440", 1.0, 48000, 2);
    // One second at 48000 Hz gives 48000 frames. The samples are interleaved, so frame i sits at
    // indices 2i and 2i + 1, and the loop below relies on this count to stay inside the vector.
    ASSERT_EQ(pcm.Frames(), 48000u);
    int crossings = 0;
    float peak = 0;
    // The loop starts at 1 because each step compares a frame with the one before it. Frame 0 is
    // left out of the peak, which costs nothing since it is required to be silent further down.
    for (uint32_t i = 1; i < pcm.Frames(); ++i) {
        const float a = pcm.samples[(i - 1) * 2], b = pcm.samples[i * 2];
        // A crossing is a change of sign between neighbouring samples of the first channel, with
        // zero counted as non-negative. A 440 Hz wave changes sign twice a cycle, so one second
        // gives about 880; the margin of 2 allows for the two ends.
        crossings += (a < 0) != (b < 0);
        peak = std::max(peak, std::fabs(b));
        // The fatal form ends the test at the first frame whose channels differ, rather than
        // reporting a failure for each of the frames after it.
        ASSERT_EQ(pcm.samples[i * 2], pcm.samples[i * 2 + 1]);
    }
    EXPECT_NEAR(crossings, 880, 2);
    EXPECT_NEAR(peak, mediagen::kPeak, 0.01f);
    EXPECT_FLOAT_EQ(pcm.samples.front(), 0.0f);
    EXPECT_NEAR(pcm.samples.back(), 0.0f, 1e-3f);
    // A recipe built by hand without its frequency is the same A4.
    EXPECT_EQ(mediagen::Synthesize(mediagen::Recipe{}, 1.0, 48000, 2, 1).samples, pcm.samples);
}

// Same recipe, seed, quality and serial: the same Ogg bytes; the serial and the noise seed change
// them. The file decodes to the PCM's rate, channels and length.
TEST(MediagenTest, VorbisIsByteIdenticalAndDecodesToThePcm) {
    // Noise is used because its samples depend on the seed, which a tone would not show. Half a
    // second at 44100 Hz is 22050 frames, the length the decoded file must have.
    const mediagen::Pcm pcm = Make("noise", 0.5, 44100, 2, 7);
    std::vector<uint8_t> first, second, otherSerial, otherSeed;
    std::string why;
    ASSERT_TRUE(mediagen::EncodeVorbis(pcm, 0.3f, 1234, first, why)) << why;
    ASSERT_TRUE(mediagen::EncodeVorbis(pcm, 0.3f, 1234, second, why)) << why;
    ASSERT_TRUE(mediagen::EncodeVorbis(pcm, 0.3f, 1235, otherSerial, why)) << why;
    // Quality and serial are those of the first encoding and the seed alone goes from 7 to 8, so a
    // difference in the bytes can come from nothing but the samples.
    ASSERT_TRUE(mediagen::EncodeVorbis(Make("noise", 0.5, 44100, 2, 8), 0.3f, 1234, otherSeed, why)) << why;
    EXPECT_EQ(first, second);
    EXPECT_NE(first, otherSerial);
    EXPECT_NE(first, otherSeed);

    bank::DecodedMedia decoded;
    ASSERT_TRUE(bank::decode_vorbis(first, 10 * 44100, decoded, why)) << why;
    EXPECT_EQ(decoded.rate, 44100u);
    EXPECT_EQ(decoded.channels, 2u);
    // Vorbis codes audio in blocks, so an exact frame count also shows that the end of the stream
    // is marked at the true length and not at a block boundary.
    EXPECT_EQ(decoded.frames, pcm.Frames());
}

// The header fields are read at their fixed offsets in the canonical 44-byte WAV header: channels
// at 22, sample rate at 24 and bits per sample at 34.
TEST(MediagenTest, WavHeaderDescribesSixteenBitPcm) {
    const std::vector<uint8_t> wav = mediagen::WavS16(Make("square:100", 0.01, 48000, 2));
    // 0.01 s at 48000 Hz is 480 frames, and a stereo frame of 16-bit samples takes 4 bytes, so the
    // file is 44 + 1920 = 1964 bytes. The fatal check keeps the reads below inside the vector.
    ASSERT_EQ(wav.size(), 44u + 480 * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    uint32_t rate = 0;
    // The four bytes are copied in the host's order. WAV stores the rate little-endian, so the
    // comparison holds on a little-endian host.
    std::memcpy(&rate, wav.data() + 24, 4);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(wav[22], 2);   // channels
    EXPECT_EQ(wav[34], 16);  // bits
}

// --- The sound generator -------------------------------------------------------------------------

const bank::Event* FindEvent(const bank::Bank& b, const std::string& name) {
    // The result points into the bank's own event list, so it is valid while that bank lives and
    // its events are not changed. An unknown name gives null, which callers test before they read
    // the event.
    auto it = std::find_if(b.events.begin(), b.events.end(), [&](const bank::Event& e) { return e.name == name; });
    return it == b.events.end() ? nullptr : &*it;
}

// Generates the sources and reads every bank back, by file path.
std::map<std::string, bank::Bank> GenerateBanks(const std::vector<soundgen::Source>& sources,
                                                std::vector<soundgen::OutputFile>* files = nullptr) {
    std::vector<soundgen::OutputFile> made;
    std::string error;
    EXPECT_TRUE(soundgen::Generate(sources, made, error)) << error;
    std::map<std::string, bank::Bank> banks;
    for (const soundgen::OutputFile& file : made) {
        // The output also holds streamed media as .ogg files, which are not banks and are skipped
        // here; they still reach the caller through the files argument.
        if (!file.path.ends_with(".bnk")) continue;
        // The first six characters are "sound/" and std::stoul stops at the dot, so
        // "sound/123.bnk" gives 123. A bank path with a folder after "sound/" would make
        // std::stoul throw.
        const snd::Id id = static_cast<snd::Id>(std::stoul(file.path.substr(6)));
        // The entry is made before the bank is read, so a bank that fails to read still appears in
        // the map, next to the recorded failure.
        bank::Bank& b = banks[file.path];
        EXPECT_EQ(bank::read_bank("", id, file.bytes, b, error), snd::Result::ok) << error;
    }
    // The files are moved out last, because the loop above still reads their paths and bytes.
    if (files) *files = std::move(made);
    return banks;
}

// The second bank uses the parameter, curve, switch and state that the first one declares. The
// order of its lines matters: the test reads media and sounds by index, with beep, hum, pick and
// any as sounds 0 to 3, so a line moved or inserted shifts those indices.
const char* const kTwoBanks =
    "# shared game syncs\n"
    "bank syncs\n"
    "param loud default=10 min=0 max=20\n"
    "curve gain 0:-96 20:0\n"
    "switch who a b\n"
    "state mood calm tense transition=250\n"
    "bank noises   # the second bank\n"
    "media beep synth=tone:440 seconds=0.1 rate=22050 codec=pcm\n"
    "media hum synth=tone:110 env=0.1,0,1,0.1 seconds=1 rate=22050 channels=2 stream localized loop=0.25:0.75\n"
    "sound beep media=beep volume=-6 bind=loud:volume:gain state=mood:tense:-3\n"
    "sound hum media=hum loop=0 music\n"
    "sound pick switch=who b=hum default=beep positional pan=2\n"
    "sound any random=beep:3,hum\n"
    "event go play pick; stop all fade=20 global delay=100; switch who b; param loud 5; state mood tense\n";

// Shared declarations are copied into the banks that use them; records, options and actions
// come out as declared; streamed media are written beside the banks.
TEST(SoundgenTest, BanksCarryWhatTheSourcesDeclare) {
    std::vector<soundgen::OutputFile> files;
    std::map<std::string, bank::Bank> banks = GenerateBanks({{"two.sound", kTwoBanks}}, &files);
    // Bank files are named by the id of the bank's name, not by the name itself, so the path has
    // to be computed with the same function.
    const std::string noisesPath = "sound/" + std::to_string(snd::id_of("noises")) + ".bnk";
    ASSERT_EQ(banks.count(noisesPath), 1u);
    const bank::Bank& b = banks[noisesPath];

    ASSERT_EQ(b.params.size(), 1u);
    EXPECT_EQ(b.params[0].name, "loud");
    EXPECT_EQ(b.params[0].default_value, 10.0f);
    ASSERT_EQ(b.groups.size(), 2u);  // "mood" (the beep's state binding), then "who"
    ASSERT_EQ(b.curves.size(), 1u);

    ASSERT_EQ(b.media.size(), 2u);
    EXPECT_EQ(b.media[0].codec, bank::Codec::pcm_s16le);
    // 0.1 s at 22050 Hz is 2205 mono frames of two bytes each, 4410 bytes in the bank.
    EXPECT_EQ(b.media[0].data_bytes, 2205u * 2);
    EXPECT_EQ(b.media[1].storage, bank::Storage::streamed);
    EXPECT_EQ(b.media[1].flags, bank::media_language_specific | bank::media_loop_points);
    // Loop points are given in seconds and stored in frames, rounded to the nearest: 0.25 * 22050
    // = 5512.5 becomes 5513, and 0.75 * 22050 = 16537.5 becomes 16538.
    EXPECT_EQ(b.media[1].loop_start, 5513u);
    EXPECT_EQ(b.media[1].loop_end, 16538u);
    EXPECT_GT(b.media[1].stream_bytes_per_second, 0u);
    // The word "localized" in the source puts the streamed file in a language folder under
    // "sound/", and sets the language flag checked above.
    const std::string oggPath = "sound/Japanese/" + std::to_string(snd::id_of("hum")) + ".ogg";
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.path == oggPath; }));

    ASSERT_EQ(b.sounds.size(), 4u);
    EXPECT_EQ(b.sounds[0].volume_db, -6.0f);
    ASSERT_EQ(b.sounds[0].binding_count, 2u);
    // The bindings of all sounds share one list. Those of beep, the first sound, lie at its start,
    // with the bind= option before the state= option as in the source line.
    EXPECT_EQ(b.bindings[0].kind, bank::BindingKind::param_volume);
    EXPECT_EQ(b.bindings[1].kind, bank::BindingKind::state_volume);
    EXPECT_EQ(b.bindings[1].db, -3.0f);
    EXPECT_EQ(b.sounds[1].loops, 0u);
    EXPECT_EQ(b.sounds[1].flags, bank::sound_music);
    const bank::Sound& pick = b.sounds[2];
    EXPECT_EQ(pick.kind, bank::SoundKind::switch_container);
    EXPECT_EQ(pick.switch_group, snd::id_of("who"));
    EXPECT_EQ(pick.flags, bank::sound_positional);
    ASSERT_EQ(pick.child_count, 2u);
    // For a sound with children, target is the index of its first child in the shared children
    // list, and child_count says how many follow on from there.
    EXPECT_EQ(b.children[pick.target].key, 0u);  // the default first
    EXPECT_EQ(b.children[pick.target].sound, 0u);
    EXPECT_EQ(b.children[pick.target + 1].key, snd::id_of("b"));
    const bank::Sound& any = b.sounds[3];
    EXPECT_EQ(any.kind, bank::SoundKind::random);
    EXPECT_EQ(b.children[any.target].weight, 3.0f);

    const bank::Event* go = FindEvent(b, "go");
    ASSERT_NE(go, nullptr);
    ASSERT_EQ(go->action_count, 5u);
    // An event's actions lie side by side in the source's order, from first_action on: play at 0,
    // stop at 1, the switch at 2, the parameter at 3 and the state at 4.
    const bank::Action& stop = b.actions[go->first_action + 1];
    EXPECT_EQ(stop.kind, bank::ActionKind::stop);
    EXPECT_EQ(stop.target, bank::all_sounds);
    EXPECT_EQ(stop.fade_ms, 20u);
    EXPECT_EQ(stop.delay_ms, 100u);
    EXPECT_EQ(stop.scope, bank::Scope::every_object);
    EXPECT_EQ(b.actions[go->first_action + 2].value_id, snd::id_of("b"));
    EXPECT_EQ(b.actions[go->first_action + 3].value, 5.0f);
    EXPECT_EQ(b.actions[go->first_action + 4].kind, bank::ActionKind::set_state);

    // Run again: the same bytes.
    std::vector<soundgen::OutputFile> again;
    GenerateBanks({{"two.sound", kTwoBanks}}, &again);
    // The counts must agree before the loop indexes both lists. Files are compared by position, so
    // the generator has to keep their order as well as their bytes.
    ASSERT_EQ(again.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(again[i].bytes, files[i].bytes) << files[i].path;
}

// A bad line answers "<source>:<line>: <message>" and nothing is made.
TEST(SoundgenTest, BadLinesNameTheirSourceAndLine) {
    struct Case {
        std::vector<soundgen::Source> sources;
        const char* error;  // a prefix of the error line
    } const kCases[] = {
        {{{"a.sound", "param p default=0 min=0 max=1\n"}}, "a.sound:1: param before the first bank line"},
        {{{"a.sound", "bank a\nnoise x\n"}}, "a.sound:2: unknown declaration 'noise'"},
        {{{"a.sound", "bank a\nparam p default=2 min=0 max=1\n"}}, "a.sound:2: default 2 is outside"},
        {{{"a.sound", "bank a\nparam p min=0 max=1\n"}}, "a.sound:2: option default= is missing"},
        {{{"a.sound", "bank a\nparam p default=0 min=0 max=1 step=1\n"}}, "a.sound:2: unknown option step="},
        {{{"a.sound", "bank a\ncurve c 0:0 0:1\n"}}, "a.sound:2: curve x values must increase"},
        {{{"a.sound", "bank a\n\nmedia m synth=buzz seconds=1\n"}}, "a.sound:3: unknown recipe 'buzz'"},
        {{{"a.sound", "bank a\nmedia m synth=noise seconds=1 codec=pcm stream\n"}},
         "a.sound:2: streamed media are Vorbis"},
        {{{"a.sound", "bank a\nmedia m synth=noise seconds=1 loop=0.5:0.5\n"}}, "a.sound:2: the loop's start"},
        {{{"a.sound", "bank a\nsound s media=m\n"}}, "a.sound:2: media 'm' is not declared in this bank"},
        {{{"a.sound", "bank a\nsound s random=t\n"}}, "a.sound:2: sound 't' is not declared before"},
        {{{"a.sound", "bank a\nmedia m synth=noise seconds=1\nsound s media=m random=s\n"}},
         "a.sound:3: a sound takes one of"},
        {{{"a.sound", "bank a\nswitch g x\nmedia m synth=noise seconds=1\nsound s media=m\nsound t switch=g y=s\n"}},
         "a.sound:5: 'y' is not a value of group 'g'"},
        {{{"a.sound", "bank a\nmedia m synth=noise seconds=1\nsound s media=m bind=p:volume:c\n"}},
         "a.sound:3: param 'p' is not declared"},
        {{{"a.sound", "bank a\nevent e\n"}}, "a.sound:2: event 'e' has no actions"},
        {{{"a.sound", "bank a\nevent e jump x\n"}}, "a.sound:2: unknown action 'jump'"},
        {{{"a.sound", "bank a\nparam p default=0 min=0 max=1\nevent e param p 2\n"}}, "a.sound:3: value 2 is outside"},
        {{{"a.sound", "bank a\nstate g x\nevent e switch g x\n"}}, "a.sound:3: switch group 'g' is not declared"},
        // Across sources: unique names, alike declarations, one id per name.
        {{{"a.sound", "bank a\n"}, {"b.sound", "bank a\n"}}, "b.sound:1: bank 'a' is already declared at a.sound:1"},
        {{{"a.sound", "bank a\nparam p default=0 min=0 max=1\n"},
          {"b.sound", "bank b\nparam p default=1 min=0 max=1\n"}},
         "b.sound:2: param 'p' differs from its declaration at a.sound:2"},
        {{{"a.sound", "bank a\nmedia m synth=kick seconds=0.1\nsound s media=m\nevent e play s\n"},
          {"b.sound", "bank b\nmedia n synth=kick seconds=0.1\nsound s media=n\nevent e play s\n"}},
         "b.sound:4: event 'e' is already declared at a.sound:4"},
        {{{"a.sound", "bank a\nswitch Mode x\nswitch mode y\n"}}, "a.sound:3: names 'Mode' and 'mode' share id"},
    };
    for (const Case& c : kCases) {
        std::vector<soundgen::OutputFile> files;
        std::string error;
        EXPECT_FALSE(soundgen::Generate(c.sources, files, error)) << c.error;
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test. The rows can therefore stop before the variable end of a message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "expected: " << c.error << "\n     got: " << error;
        // This matters most for the rows with two sources, where the first source is good by
        // itself: an error in the second must still leave no output from the first.
        EXPECT_TRUE(files.empty()) << c.error;
    }
}

// The program runs the tool as the build does: a bad line on standard error and exit 1.
TEST(SoundgenTest, TheProgramExitsOneOnABadLine) {
    const fs::path folder = gravnor_test::FreshTestFolder("soundgen");
    // The frequency 0 stands on the second line, so the message must carry the number 2 after the
    // full path that was given as the argument.
    std::ofstream(folder / "bad.sound") << "bank a\nmedia m synth=tone:0 seconds=1\n";
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        SOUNDGEN_PROGRAM, {SOUNDGEN_PROGRAM, "--out", (folder / "out").string(), (folder / "bad.sound").string()},
        gravnor_test::ChildEnvironment(folder, {}), folder, 60000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find((folder / "bad.sound").string() + ":2: bad frequency '0'"), std::string::npos)
        << run.output;
    // A refused source must not even leave an output folder behind, so a failed run cannot be
    // taken for a finished one.
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// --- The demo's sound sources ------------------------------------------------------------------------

std::vector<soundgen::Source> DemoSources() {
    std::vector<soundgen::Source> sources;
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(DEMO_DATA_DIR) / "sound"))
        if (entry.path().extension() == ".sound") paths.push_back(entry.path());
    // Directory iteration has no specified order. Sorting the paths hands the generator its
    // sources in the same order on each run, which keeps the output and any error about two
    // sources repeatable.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) sources.push_back({path.string(), gravnor_test::ReadWholeFile(path)});
    return sources;
}

// The sound names that the demo's scripts post: quoted "se_", "v_" and "vo_" names in its Lua files.
std::set<std::string> ScriptSoundNames() {
    std::set<std::string> names;
    // The closing quote belongs to the pattern, so the whole string literal must be a sound name.
    // "se_fireball" is found, while a bare "se_" joined to something at run time is not. Group 1
    // is the name without its quotes.
    const std::regex quoted("\"((se|v|vo)_[A-Za-z0-9_]+)\"");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(DEMO_DATA_DIR)) {
        if (entry.path().extension() != ".lua") continue;
        const std::string text = gravnor_test::ReadWholeFile(entry.path());
        // The matches refer into text, which is why it is a named variable that outlives the
        // iterator. Inserting copies the name into the set, and names used in several scripts are
        // kept once.
        for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) names.insert((*it)[1]);
    }
    return names;
}

// The demo's sources are generated once for the suite, and the tests share the result through
// static members. They must treat it as read-only, since a change made by one test would be seen
// by the next.
class DemoSoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::map<std::string, bank::Bank> banks = GenerateBanks(DemoSources(), &files_);
        // Generated banks come keyed by file path, which holds just a numeric id. They are keyed
        // again by bank name here so that tests can look them up as the program names them.
        for (auto& [path, b] : banks) banks_[b.name] = std::move(b);
    }
    static void TearDownTestSuite() {
        banks_.clear();
        files_.clear();
    }

    // The bank that defines the event, or null.
    static const bank::Bank* Defining(const std::string& event) {
        // The pointer refers into the shared map and stays valid until the suite is torn down. The
        // generator refuses an event name declared twice, so the order of the search does not
        // affect the answer.
        for (const auto& [name, b] : banks_)
            if (FindEvent(b, event)) return &b;
        return nullptr;
    }

    // Both members are inline so that they are defined within the class. The first is keyed by
    // bank name; the second keeps the generator's complete output, streamed media included, for
    // the comparison with the built files.
    static inline std::map<std::string, bank::Bank> banks_;
    static inline std::vector<soundgen::OutputFile> files_;
};

// Every bank the program loads: the resources' set, the battle's and the demo stage's.
TEST_F(DemoSoundTest, EveryBankTheProgramLoadsIsThere) {
    for (const char* name : {"Init", "bgm", "system_se", "announce_voice", "common_voice", "common_se", "f_00_se",
                             "f_00_voice", "f_01_se", "f_01_voice", "f_02_se", "f_02_voice", "bg00"})
        EXPECT_EQ(banks_.count(name), 1u) << name;
}

// Every event the program and the demo's scripts post is defined, and the banks where the
// program posts it hold it.
TEST_F(DemoSoundTest, EveryPostedEventIsDefined) {
    const std::map<std::string, std::string> kProgramEvents = {
        {"se_coin_in", "system_se"},
        {"se_battle_time_count", "system_se"},
        {"black_out_off", "system_se"},
        {"bgm_start", "bgm"},
        {"bgm_stop", "bgm"},
        {"se_HD_mode", "common_se"},
        {"se_maxcancel", "common_se"},
    };
    for (const auto& [event, bankName] : kProgramEvents) {
        const bank::Bank* b = Defining(event);
        // The fatal check comes first because the next line reads the bank's name through the
        // pointer. The bank is compared too, since an event defined in a bank other than the
        // expected one must also fail.
        ASSERT_NE(b, nullptr) << event;
        EXPECT_EQ(b->name, bankName) << event;
    }
    const std::set<std::string> scripts = ScriptSoundNames();
    // Without a lower bound, a scan that found nothing would let the loop below pass with no event
    // checked.
    EXPECT_GT(scripts.size(), 15u);  // the scan finds the fighters' sounds
    for (const std::string& event : scripts) EXPECT_NE(Defining(event), nullptr) << event;
    EXPECT_EQ(Defining("se_fireball")->name, "f_00_se");
}

// The switch groups the program sets, with the values it sets; the five volume parameters 0..20
// through the one volume curve.
TEST_F(DemoSoundTest, GameSyncsMatchTheProgram) {
    const bank::Bank& init = banks_.at("Init");
    auto group = [&](const std::string& name) -> std::vector<std::string> {
        for (const bank::Group& g : init.groups) {
            if (g.name != name) continue;
            std::vector<std::string> values;
            // The values of all groups lie in one list, and a group names its own by first index
            // and count. They are returned in stored order, which the comparison for "character"
            // depends on.
            for (uint32_t i = 0; i < g.value_count; ++i) values.push_back(init.values[g.first_value + i].name);
            return values;
        }
        // An unknown group gives an empty list, so each of the checks below also fails when its
        // group is missing.
        return {};
    };
    EXPECT_EQ(group("character"), (std::vector<std::string>{"f_00", "f_01", "f_02"}));
    const std::vector<std::string> ko = group("dead_or_alive");
    EXPECT_NE(std::find(ko.begin(), ko.end(), "dead"), ko.end());
    EXPECT_FALSE(group("music").empty());

    for (const char* name : {"volume_parameter_ambience", "volume_parameter_bgm", "volume_parameter_se",
                             "volume_parameter_voice", "volume_parameter_voicechat"}) {
        auto p =
            std::find_if(init.params.begin(), init.params.end(), [&](const bank::Param& q) { return q.name == name; });
        // The iterator may be the end of the list, so the test must stop here before the limits
        // are read through it.
        ASSERT_NE(p, init.params.end()) << name;
        EXPECT_EQ(p->min, 0.0f);
        EXPECT_EQ(p->max, 20.0f);
    }
    ASSERT_EQ(init.curves.size(), 1u);
    const std::vector<bank::Point> expected = {{0, -96}, {1, -40}, {10, -12}, {20, 0}};
    // The count is checked before the loop, which indexes the bank's shared point list from the
    // curve's first point. The coordinates are small whole numbers, exact as floats, so they can
    // be compared without a tolerance.
    ASSERT_EQ(init.curves[0].point_count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(init.points[init.curves[0].first_point + i].x, expected[i].x);
        EXPECT_EQ(init.points[init.curves[0].first_point + i].y, expected[i].y);
    }
}

// The build wrote the same files into the runtime data folder.
TEST_F(DemoSoundTest, TheBuildWroteTheseFiles) {
    // The bytes are compared inside EXPECT_TRUE, so a failure names the path instead of printing
    // two binary files. The check runs from the generated files outward: a file in the data folder
    // that the generator did not make goes unnoticed.
    for (const soundgen::OutputFile& file : files_)
        EXPECT_TRUE(gravnor_test::ReadWholeFile(fs::path(GRAVNOR_DATA_DIR) / file.path) ==
                    std::string(file.bytes.begin(), file.bytes.end()))
            << file.path;
}

// --- The renderer ----------------------------------------------------------------------------------

// The coin of the demo data, posted at 100 ms: silence before it, sound after it, in a 16-bit
// 48 kHz stereo WAV of the asked length.
TEST(SndrenderTest, RendersADemoEventAtItsTime) {
    const fs::path folder = gravnor_test::FreshTestFolder("sndrender");
    const std::string wavPath = (folder / "coin.wav").string();
    const gravnor_test::ChildRun run =
        gravnor_test::RunChild(SNDRENDER_PROGRAM,
                               {SNDRENDER_PROGRAM, "--data", GRAVNOR_DATA_DIR, "--bank", "Init,system_se", "--post",
                                "se_coin_in@100", "--seconds", "0.5", "--out", wavPath},
                               gravnor_test::ChildEnvironment(folder, {}), folder, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string wav = gravnor_test::ReadWholeFile(wavPath);
    // Half a second at 48000 Hz is 24000 frames of 4 bytes, so the file is 44 + 96000 = 96044
    // bytes whatever the length of the coin sound itself.
    ASSERT_EQ(wav.size(), 44u + 24000 * 4);
    uint32_t rate = 0;
    std::memcpy(&rate, wav.data() + 24, 4);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(wav[22], 2);
    EXPECT_EQ(wav[34], 16);
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    // Takes a half-open range of frames and doubles it to cover the samples of both channels. The
    // result is the largest absolute value, with samples widened to int so that -32768 has a
    // positive counterpart.
    const auto loudest = [&](size_t fromFrame, size_t toFrame) {
        int peak = 0;
        for (size_t i = fromFrame * 2; i < toFrame * 2; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
        return peak;
    };
    // 100 ms at 48 frames a millisecond is frame 4800. The frames before it must be exactly zero,
    // and the 100 ms after it must reach a peak above 1000 on the 16-bit scale.
    EXPECT_EQ(loudest(0, 4800), 0);
    EXPECT_GT(loudest(4800, 9600), 1000);
}

// The coin event lives in system_se, and just Init is loaded here. The renderer must report the
// event by name and exit 1 rather than write a silent file and succeed.
TEST(SndrenderTest, AnEventOfNoLoadedBankIsAnError) {
    const fs::path folder = gravnor_test::FreshTestFolder("sndrender");
    const gravnor_test::ChildRun run =
        gravnor_test::RunChild(SNDRENDER_PROGRAM,
                               {SNDRENDER_PROGRAM, "--data", GRAVNOR_DATA_DIR, "--bank", "Init", "--post",
                                "se_coin_in@0", "--seconds", "0.1", "--out", (folder / "x.wav").string()},
                               gravnor_test::ChildEnvironment(folder, {}), folder, 60000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("event se_coin_in is in none of the loaded banks"), std::string::npos) << run.output;
}

}  // namespace
