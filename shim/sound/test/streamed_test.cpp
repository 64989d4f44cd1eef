// Streamed Vorbis music: loops that cross their loop point sample-exact, voices that stop on a
// bad file with one line, streams that close with their voice, bank and engine, and music that
// keeps playing while game files load through the same stream manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "mediagen/mediagen.h"
#include "snd/bank_format.h"
#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"
#include "wait_until.h"

namespace streamed_music_test {

using engine_fixture::EngineFixture;
using snd::Result;
namespace bank = snd::bank;
namespace mediagen = application::mediagen;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 480;
constexpr uint32_t kLoopStart = 12000;
constexpr uint32_t kLoopEnd = 36001;  // not on a decoding chunk's edge

std::vector<std::string> g_lines;
void Capture(int, const char* line) { g_lines.emplace_back(line); }

int LinesWith(const std::string& text) {
    return static_cast<int>(std::count_if(
        g_lines.begin(), g_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// One second of a stereo 48 kHz melody as Ogg Vorbis, and the samples it decodes to.
struct MusicFile {
    std::vector<uint8_t> ogg;
    bank::DecodedMedia decoded;
};

const MusicFile& Music() {
    static const MusicFile file = [] {
        MusicFile f;
        std::string why;
        mediagen::Recipe melody;
        EXPECT_TRUE(mediagen::ParseRecipe("melody:C4,E4,G4,C5@240", melody, why)) << why;
        const mediagen::Pcm pcm = mediagen::Synthesize(melody, 1.0, kRate, 2, 1);
        EXPECT_TRUE(mediagen::EncodeVorbis(pcm, 0.1f, 1, f.ogg, why)) << why;
        EXPECT_TRUE(bank::decode_vorbis(f.ogg, kRate * 10, f.decoded, why)) << why;
        return f;
    }();
    return file;
}

// The media of the music bank: the streamed file's id and what its record claims.
struct MusicMedia {
    const char* name = "theme";
    uint32_t rate = kRate;
    uint8_t channels = 2;
    uint8_t flags = bank::media_loop_points;
    uint32_t loops = 0;
};

// "music_<media>": the streamed media played `loops` times by the music-flagged sound of the
// event "play_music", and "stop_music". Every music bank defines those events: one at a time.
bank::Bank MusicBank(const MusicMedia& media) {
    bank::Bank b;
    b.name = std::string("music_") + media.name;
    b.id = snd::id_of(b.name.c_str());
    bank::Media m;
    m.id = snd::id_of(media.name);
    m.codec = bank::Codec::vorbis;
    m.storage = bank::Storage::streamed;
    m.channels = media.channels;
    m.flags = media.flags;
    m.rate = media.rate;
    m.loop_start = kLoopStart;
    m.loop_end = kLoopEnd;
    m.stream_bytes_per_second = static_cast<uint32_t>(std::max<size_t>(1, Music().ogg.size()));
    b.media.push_back(m);
    bank::Sound s = engine_fixture::MediaSound(0, media.loops);
    s.flags = bank::sound_music;
    engine_fixture::AddSound(b, "music", s);
    using K = bank::ActionKind;
    const bank::Action play[] = {engine_fixture::Act(K::play, 0)};
    const bank::Action stop[] = {engine_fixture::Act(K::stop, 0)};
    bank::add_event(b, "play_music", play);
    bank::add_event(b, "stop_music", stop);
    return b;
}

// What `loops` plays of the music sound like: up to the loop end, back to the loop start (or
// the file's start without loop points) while plays remain, the last play to the file's end.
std::vector<float> Expected(uint32_t loops, bool loop_points, size_t most_frames) {
    const bank::DecodedMedia& m = Music().decoded;
    const size_t start = loop_points ? kLoopStart : 0, end = loop_points ? kLoopEnd : m.frames;
    std::vector<float> out;
    size_t at = 0;
    for (uint32_t play = 1; out.size() / 2 < most_frames; ++play) {
        const bool last = loops != 0 && play == loops;
        const size_t stop = last ? m.frames : end;
        out.insert(out.end(), m.samples.begin() + static_cast<std::ptrdiff_t>(2 * at),
                   m.samples.begin() + static_cast<std::ptrdiff_t>(2 * stop));
        if (last) break;
        at = start;
    }
    out.resize(std::min(out.size(), 2 * most_frames));
    return out;
}

class StreamedMusic : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_lines.clear();
        snd::set_log(Capture);
        ASSERT_FALSE(Music().ogg.empty());
        StartMusic();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        snd::set_log(nullptr);
    }

    void StartMusic() {
        ASSERT_EQ(snd::register_codec(snd::vorbis_company, snd::vorbis_codec, snd::vorbis_file_source(),
                                      snd::vorbis_bank_source()),
                  Result::ok);
        ASSERT_EQ(snd::music_start({}), Result::ok);
        ASSERT_EQ(snd::register_object(1), Result::ok);
    }

    // Puts the bank and (unless `file` is null) the streamed file, and loads the bank.
    void LoadMusic(const MusicMedia& media, const std::vector<uint8_t>* file) {
        const bank::Bank b = MusicBank(media);
        PutBank(b);
        if (file) files_.Put(snd::id_of(media.name), *file);
        ASSERT_EQ(Prepare(snd::BankOp::load, b.name.c_str()), Result::ok);
    }

    // Waits until every file opened has been closed again.
    bool AllFilesClosed() {
        return gravnor_test::WaitUntil(
            "every file opened to be closed", [this] { return files_.Closed() == files_.Opened(); },
            [] { std::this_thread::yield(); },
            [this] { return std::to_string(files_.Closed()) + " of " + std::to_string(files_.Opened()) + " closed"; });
    }
};

// Frame by frame the mix equals the file's own decoded samples in play order: the frame after
// loop end - 1 is the frame at loop start, the last play runs to the file's end, then silence.
TEST_F(StreamedMusic, LoopsCrossTheirLoopPointSampleExact) {
    const struct {
        const char* name;
        uint32_t loops;
        uint8_t flags;
    } kCases[] = {
        {"three_plays", 3, bank::media_loop_points},
        {"forever", 0, bank::media_loop_points},
        {"whole_file_twice", 2, 0},
        {"language_once", 1, bank::media_loop_points | bank::media_language_specific},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MusicMedia media;
        media.name = c.name;
        media.loops = c.loops;
        media.flags = c.flags;
        LoadMusic(media, &Music().ogg);
        snd::test::record(true);
        const snd::PlayingId id = snd::post_event("play_music", 1);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(snd::render(), Result::ok);

        const size_t most = 3 * kRate;  // a forever loop is followed for three seconds
        const std::vector<float> expected = Expected(c.loops, c.flags & bank::media_loop_points, most);
        const size_t frames = std::min(most, expected.size() / 2 + 2 * kBlock);
        std::vector<float> heard;
        while (heard.size() / 2 < frames) {
            const std::vector<float> block = Mix(kBlock);
            heard.insert(heard.end(), block.begin(), block.end());
        }
        size_t first_wrong = heard.size();
        for (size_t i = 0; i < heard.size(); ++i) {
            const float want = i < expected.size() ? expected[i] : 0.0f;
            if (heard[i] != want) {
                first_wrong = i;
                break;
            }
        }
        EXPECT_EQ(first_wrong, heard.size()) << "frame " << first_wrong / 2 << " of " << expected.size() / 2;

        const std::vector<std::string> lines = snd::test::take_record();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "voice start " + std::to_string(id) + " media=" + std::to_string(snd::id_of(c.name))),
                  lines.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "voice end " + std::to_string(id)), c.loops == 0 ? 0 : 1);
        const snd::OpenFlags flags = files_.FlagsOf(snd::id_of(c.name));
        EXPECT_EQ(flags.codec, snd::vorbis_codec);
        EXPECT_EQ(flags.language_specific, (c.flags & bank::media_language_specific) != 0);
        EXPECT_EQ(snd::stats().starved_streams, 0u);
        ASSERT_EQ(snd::stop_all(), Result::ok);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(kBlock);
        EXPECT_EQ(snd::stats().voices, 0u);
        ASSERT_EQ(Prepare(snd::BankOp::unload, MusicBank(media).name.c_str()), Result::ok);
    }
}

// A streamed file that is missing, not Vorbis, or of another rate or channel count than its
// record stops its voices with one log line however often it is played; without the codec the
// voice does not start.
TEST_F(StreamedMusic, BadFilesStopTheirVoicesWithOneLine) {
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'o', 'g', 'g'};
    const struct {
        const char* name;
        uint32_t rate;
        uint8_t channels;
        const std::vector<uint8_t>* file;
        const char* why;
    } kCases[] = {
        {"other_rate", 44100, 2, &Music().ogg, "rate 48000 and 2 channels differ"},
        {"other_channels", kRate, 1, &Music().ogg, "rate 48000 and 2 channels differ"},
        {"missing", kRate, 2, nullptr, "file not found"},
        {"text", kRate, 2, &text, "not an Ogg Vorbis stream"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MusicMedia media;
        media.name = c.name;
        media.rate = c.rate;
        media.channels = c.channels;
        LoadMusic(media, c.file);
        g_lines.clear();
        for (int play = 0; play < 3; ++play) {
            ASSERT_NE(snd::post_event("play_music", 1), 0u);
            ASSERT_EQ(snd::render(), Result::ok);
            EXPECT_EQ(Peak(Mix(kBlock)), 0.0);
            EXPECT_EQ(snd::stats().voices, 0u);
        }
        EXPECT_EQ(LinesWith(std::to_string(snd::id_of(c.name))), 1);
        EXPECT_EQ(LinesWith(c.why), 1);
        ASSERT_EQ(Prepare(snd::BankOp::unload, MusicBank(media).name.c_str()), Result::ok);
    }

    snd::stop();
    StartEngine(snd::Output::manual);
    ASSERT_EQ(snd::register_object(1), Result::ok);
    ASSERT_EQ(snd::music_start({}), Result::ok);
    LoadMusic(MusicMedia{}, &Music().ogg);
    snd::test::record(true);
    const snd::PlayingId id = snd::post_event("play_music", 1);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    const std::vector<std::string> lines = snd::test::take_record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "voice skip " + std::to_string(id) + " no-codec"), lines.end());
}

// The stream closes when its voice stops, and before an unload, clear_banks or stop is over.
TEST_F(StreamedMusic, StreamsCloseWithTheirVoiceBankAndEngine) {
    LoadMusic(MusicMedia{}, &Music().ogg);
    const struct {
        const char* name;
        std::function<void()> end;
    } kEnds[] = {
        {"stop event",
         [&] {
             ASSERT_NE(snd::post_event("stop_music", 1), 0u);
             ASSERT_EQ(snd::render(), Result::ok);
             Mix(kBlock);
         }},
        {"unload",
         [&] {
             ASSERT_EQ(Prepare(snd::BankOp::unload, "music_theme"), Result::ok);
             Mix(kBlock);
             ASSERT_EQ(Prepare(snd::BankOp::load, "music_theme"), Result::ok);
         }},
        {"clear banks",
         [&] {
             ASSERT_EQ(snd::clear_banks(), Result::ok);
             ASSERT_EQ(Prepare(snd::BankOp::load, "music_theme"), Result::ok);
         }},
        {"engine stop",
         [&] {
             snd::stop();
             StartEngine(snd::Output::manual);
             StartMusic();
             ASSERT_EQ(Prepare(snd::BankOp::load, "music_theme"), Result::ok);
         }},
    };
    for (const auto& e : kEnds) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(AllFilesClosed());  // the bank's file, after its load
        ASSERT_NE(snd::post_event("play_music", 1), 0u);
        ASSERT_EQ(snd::render(), Result::ok);
        EXPECT_GT(Peak(Mix(8 * kBlock)), 0.0);
        EXPECT_EQ(files_.Opened(), files_.Closed() + 1);
        e.end();
        EXPECT_EQ(snd::stats().voices, 0u);
        EXPECT_TRUE(AllFilesClosed());
    }
}

// On `snd-decode` the Vorbis headers may span stream buffers that have not arrived yet: the
// open waits for them and starts over on the same bytes, and the music plays on.
TEST_F(StreamedMusic, HeadersSpreadOverSlowSmallReadsStillOpen) {
    snd::stop();
    ASSERT_EQ(snd::destroy_device(files_.device), Result::ok);
    snd::DeviceSettings device = snd::default_device_settings();
    device.scheduler = snd::Scheduler::deferred;
    device.granularity = 2048;
    device.max_transfers = 1;  // the buffers arrive one by one
    files_.device = snd::create_device(device, files_);
    ASSERT_NE(files_.device, snd::no_device_id);
    StartEngine(snd::Output::silent);
    StartMusic();
    LoadMusic(MusicMedia{}, &Music().ogg);
    files_.SetReadDelay(std::chrono::milliseconds(5));  // slower than `snd-decode` looks again
    ASSERT_NE(snd::post_event("play_music", 1), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    const snd::Id theme = snd::id_of("theme");
    const int whole_file = static_cast<int>(Music().ogg.size() / device.granularity) + 1;
    // Read through and looped.
    EXPECT_TRUE(gravnor_test::WaitUntil(
        "the theme read twice through", [&] { return files_.ReadsOf(theme) >= 2 * whole_file; },
        [] { std::this_thread::yield(); }, [&] { return std::to_string(files_.ReadsOf(theme)) + " reads"; }));
    EXPECT_EQ(snd::stats().voices, 1u);
    EXPECT_EQ(snd::stats().decode_errors, 0u);
    EXPECT_EQ(LinesWith(std::to_string(theme)), 0);
    files_.SetReadDelay(std::chrono::microseconds(0));
}

// Music on `snd-decode` keeps playing while eight game files load through the same stream
// manager from eight threads, on a device whose every read takes two milliseconds: the music
// keeps looping, no stream starves, no load waits long enough to be warned about, and every
// file arrives whole.
TEST_F(StreamedMusic, MusicKeepsPlayingWhileGameFilesLoad) {
    snd::stop();
    StartEngine(snd::Output::silent);
    StartMusic();
    LoadMusic(MusicMedia{}, &Music().ogg);
    constexpr int kLoads = 8;
    constexpr size_t kFileBytes = 1 << 20;
    for (int i = 0; i < kLoads; ++i) {
        std::vector<uint8_t> bytes(kFileBytes);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(b * 31 + static_cast<size_t>(i));
        files_.Put("data/file" + std::to_string(i) + ".bin", std::move(bytes));
    }
    ASSERT_NE(snd::post_event("play_music", 1), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    files_.SetReadDelay(std::chrono::milliseconds(2));
    const int music_reads = files_.ReadsOf(snd::id_of("theme"));

    std::atomic<int> whole{0};
    std::vector<std::thread> loads;
    for (int i = 0; i < kLoads; ++i) {
        loads.emplace_back([i, &whole] {
            snd::StreamHints hints;
            hints.bytes_per_ms = 1048.576f;
            hints.priority = 50;
            snd::AutoStream* stream = nullptr;
            const std::string name = "data/file" + std::to_string(i) + ".bin";
            if (snd::open_auto_stream(name.c_str(), nullptr, hints, nullptr, true, &stream) != Result::ok) return;
            stream->start();
            size_t at = 0;
            bool same = true;
            const void* data = nullptr;
            uint32_t bytes = 0;
            while (stream->next_buffer(true, &data, &bytes) == Result::ok) {
                const auto* p = static_cast<const uint8_t*>(data);
                for (uint32_t b = 0; b < bytes; ++b, ++at) same &= p[b] == static_cast<uint8_t>(at * 31 + i);
                stream->release_buffer();
            }
            stream->destroy();
            if (same && at == kFileBytes) ++whole;
        });
    }
    for (std::thread& t : loads) t.join();
    EXPECT_EQ(whole.load(), kLoads);
    EXPECT_EQ(files_.FlagsOf(snd::id_of("theme")).codec, snd::vorbis_codec);
    // The loads take a second: the music went back to its start (a read each time) meanwhile.
    EXPECT_GE(files_.ReadsOf(snd::id_of("theme")) - music_reads, 2);
    EXPECT_EQ(snd::stats().voices, 1u);  // the music loops on
    EXPECT_EQ(snd::stats().starved_streams, 0u);
    EXPECT_EQ(LinesWith("still waiting"), 0);
    files_.SetReadDelay(std::chrono::microseconds(0));
}

}  // namespace streamed_music_test
