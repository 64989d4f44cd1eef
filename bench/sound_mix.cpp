// The sound mixer's cost per 10 ms block at 48 kHz with 16 and 64 voices of looping 44.1 kHz
// media (goals: 0.25 ms and 1.0 ms on one core), a streamed 48 kHz stereo music voice decoded
// and mixed (goal: at most 3% of a core; the counter "core_percent" is CPU time per time of
// sound in percent, printed with an "s"), and Vorbis decoding at bank load (goal: at least 50
// times real time; the counter "realtime" is seconds of sound per second of decoding).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "mediagen/mediagen.h"
#include "memory_bank_files.h"
#include "snd/bank_format.h"
#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"

namespace {

using snd::Id;
using snd::Result;
namespace bank = snd::bank;

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kBlockFrames = 480;  // 10 ms
constexpr uint32_t kMediaRate = 44100;

// A bank of one sound, looping forever over the bank's one media record with the flags given,
// and an event of the sound's name that plays it.
bank::Bank OneSoundBank(const char* bank_name, const char* sound, uint8_t flags, bank::Bank b = {}) {
    b.name = bank_name;
    b.id = snd::id_of(bank_name);
    bank::Sound s;
    s.id = snd::id_of(sound);
    s.target = 0;
    s.loops = 0;
    s.flags = flags;
    b.sounds.push_back(s);
    bank::Action play;
    play.kind = bank::ActionKind::play;
    const bank::Action actions[] = {play};
    bank::add_event(b, sound, actions);
    return b;
}

// "mix": one looping second of a 44.1 kHz chord, positional, played by the event "loop".
bank::Bank LoopBank() {
    bank::Bank b;
    application::mediagen::Recipe chord;
    chord.hz = {220.0f, 330.0f, 440.0f};
    const application::mediagen::Pcm pcm = application::mediagen::Synthesize(chord, 1.0, kMediaRate, 1, 1);
    const std::vector<uint8_t> bytes = application::mediagen::ToS16le(pcm);
    bank::Media m;
    m.id = snd::id_of("chord");
    m.rate = kMediaRate;
    m.data_offset = bank::add_data(b, bytes);
    m.data_bytes = static_cast<uint32_t>(bytes.size());
    b.media.push_back(m);
    return OneSoundBank("mix", "loop", bank::sound_positional, std::move(b));
}

// Ten seconds of a stereo 48 kHz melody as Ogg Vorbis.
std::vector<uint8_t> MusicFile(std::string& why) {
    application::mediagen::Recipe melody;
    application::mediagen::ParseRecipe("melody:C4,E4,G4,C5@120", melody, why);
    const application::mediagen::Pcm pcm = application::mediagen::Synthesize(melody, 10.0, kOutputRate, 2, 1);
    std::vector<uint8_t> ogg;
    application::mediagen::EncodeVorbis(pcm, 0.4f, 1, ogg, why);
    return ogg;
}

// "music": the file streamed and looped forever by the music-flagged sound of the event "music".
bank::Bank MusicBank(uint32_t bytes) {
    bank::Bank b;
    bank::Media m;
    m.id = snd::id_of("theme");
    m.codec = bank::Codec::vorbis;
    m.storage = bank::Storage::streamed;
    m.channels = 2;
    m.rate = kOutputRate;
    m.stream_bytes_per_second = std::max<uint32_t>(1, bytes / 10);
    b.media.push_back(m);
    return OneSoundBank("music", "music", bank::sound_music, std::move(b));
}

// An engine in manual mode over in-memory files: the mix runs on the benchmark's thread, with
// streamed media decoded inline.
struct ManualEngine {
    explicit ManualEngine(engine_fixture::MemoryFiles& file) : file_(file) {
        snd::memory_start(4);
        snd::create_stream_manager(snd::default_stream_manager_settings());
        snd::DeviceSettings device = snd::default_device_settings();
        device.scheduler = snd::Scheduler::deferred;
        file.device = snd::create_device(device, file);
        snd::set_resolver(&file);
        snd::EngineSettings settings = snd::default_engine_settings();
        settings.output = snd::Output::manual;
        settings.sample_rate = kOutputRate;
        snd::start(settings, snd::default_platform_settings());
    }
    ~ManualEngine() {
        snd::stop();
        snd::destroy_device(file_.device);
        snd::set_resolver(nullptr);
        snd::destroy_stream_manager();
        snd::memory_stop();
    }
    engine_fixture::MemoryFiles& file_;
};

void BM_StreamedMusic(benchmark::State& state) {
    std::string why;
    const std::vector<uint8_t> ogg = MusicFile(why);
    if (ogg.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bank::Bank music = MusicBank(static_cast<uint32_t>(ogg.size()));
    engine_fixture::MemoryFiles file;
    file.Put(music.id, bank::write_bank(music));
    file.Put(snd::id_of("theme"), ogg);
    ManualEngine engine(file);
    snd::register_codec(snd::vorbis_company, snd::vorbis_codec, snd::vorbis_file_source(), snd::vorbis_bank_source());
    snd::music_start({});
    snd::prepare_bank(snd::BankOp::load, "music", nullptr, nullptr);
    snd::test::settle();
    snd::register_object(1);
    snd::post_event("music", 1);
    snd::render();
    std::vector<float> out(2 * kBlockFrames);
    snd::test::mix(out.data(), kBlockFrames);
    if (snd::stats().voices != 1) state.SkipWithError("the music did not start");
    for (auto _ : state) {
        snd::test::mix(out.data(), kBlockFrames);
        benchmark::DoNotOptimize(out.data());
    }
    if (snd::stats().starved_streams != 0 || snd::stats().voices != 1) state.SkipWithError("the music stopped");
    // CPU time per time of sound, in percent of a core.
    const double seconds = static_cast<double>(state.iterations()) * kBlockFrames / kOutputRate;
    state.counters["core_percent"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamedMusic)->Unit(benchmark::kMillisecond);

void BM_MixBlock(benchmark::State& state) {
    const auto voices = static_cast<uint32_t>(state.range(0));
    const bank::Bank loop = LoopBank();
    engine_fixture::MemoryFiles file;
    file.Put(loop.id, bank::write_bank(loop));
    ManualEngine engine(file);
    snd::register_effect(0, snd::effect_peak_limiter, snd::builtin_effect(snd::effect_peak_limiter),
                         snd::builtin_effect_params(snd::effect_peak_limiter));
    snd::prepare_bank(snd::BankOp::load, "mix", nullptr, nullptr);
    snd::test::settle();
    for (uint32_t v = 0; v < voices; ++v) {
        snd::register_object(v + 1);
        snd::Position where;
        where.position.x = std::sin(static_cast<float>(v));
        snd::set_position(v + 1, where);
        snd::post_event("loop", v + 1);
    }
    snd::render();
    std::vector<float> out(2 * kBlockFrames);
    snd::test::mix(out.data(), kBlockFrames);
    if (snd::stats().voices != voices) state.SkipWithError("the voices did not start");
    for (auto _ : state) {
        snd::test::mix(out.data(), kBlockFrames);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixBlock)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_DecodeVorbisAtLoad(benchmark::State& state) {
    constexpr double kSeconds = 10.0;
    application::mediagen::Recipe melody;
    std::string why;
    application::mediagen::ParseRecipe("melody:C4,E4,G4,C5@120", melody, why);
    const application::mediagen::Pcm pcm = application::mediagen::Synthesize(melody, kSeconds, kMediaRate, 2, 1);
    std::vector<uint8_t> ogg;
    if (!application::mediagen::EncodeVorbis(pcm, 0.4f, 1, ogg, why)) state.SkipWithError(why.c_str());
    bank::DecodedMedia decoded;
    for (auto _ : state) {
        if (!bank::decode_vorbis(ogg, kMediaRate * 600, decoded, why)) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(decoded.samples.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeVorbisAtLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
