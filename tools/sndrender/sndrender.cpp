// sndrender --data DIR --bank A,B --post EVENT@MS... [--switch GROUP=VALUE...] --seconds S --out FILE.wav
//
// Renders what the sound kit plays into a WAV file (16-bit, 48 kHz, stereo): the kit starts in
// manual mode as the game starts it (memory, the stream manager with the program's file-location
// resolver and IO hook below DIR, the engine, the Vorbis codec, the effects, the music part),
// loads the banks in order, posts each event on one game object at its millisecond and mixes S
// seconds, one render before each mixed block as the game renders once a frame. A bank that does
// not load, or an event that no loaded bank defines, is an error: one line, exit 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "mediagen/mediagen.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "sound/wwise_low_level_io.h"

namespace {

using application::mediagen::Pcm;

// Parses the command line into Settings, then runs Kit::Start, LoadBanks and Render in that order,
// since the last two work on the sound kit's global state that Start brings up. Post times become
// sample frames while parsing, so Render can compare them directly with its position in the mix.
// Failures travel up as one error string that main prints. The samples outlive the kit and are
// turned into a WAV only after it has stopped.
constexpr uint32_t kRate = 48000;
constexpr uint8_t kChannels = 2;
// The longest stretch mixed after one render call, about 10.7 ms at 48 kHz; Render cuts a block
// short when a post falls inside it.
constexpr uint32_t kBlockFrames = 512;
constexpr int kMemoryPools = 20;
// One wait shared by all banks, not a limit for each.
constexpr uint32_t kSettleMs = 10000;
// Switches and events must name the same object, or a switch set here would not affect the posted
// events.
constexpr snd::ObjectId kObject = 1;
// The game's folders below the data folder.
constexpr const char* kBankFolder = "sound";
constexpr const char* kLanguageFolder = "Japanese";
// The effects the game registers, in its order.
constexpr uint32_t kEffects[] = {110, 106, 108, 105, 115};
// Bounds the buffer Render allocates up front: 600 s of stereo is 57.6 million floats, about 230
// MB. The error text in ParseArguments repeats the 600 by hand.
constexpr double kMaxSeconds = 600.0;

struct Post {
    std::string event;
    // Counted from the start of the mix, one frame being a sample for both channels.
    uint64_t frame = 0;
};

struct Settings {
    std::string data, out;
    std::vector<std::string> banks;
    std::vector<Post> posts;
    std::vector<std::pair<std::string, std::string>> switches;
    double seconds = 0;
};

// Empty parts are dropped, so "A,,B" gives A and B, and an empty text gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> parts;
    // The last part ends at the text's size, which moves start one past it and ends the loop. For
    // "A,B" start goes 0, 2, 4.
    for (size_t start = 0; start <= text.size();) {
        const size_t at = std::min(text.find(',', start), text.size());
        if (at > start) parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

// The error string doubles as the failure flag, so it must be empty on entry. An option that lacks
// its value matches no branch and is reported as an unknown argument.
bool ParseArguments(int argc, char** argv, Settings& s, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--data" && hasValue) {
            s.data = argv[++i];
        } else if (arg == "--out" && hasValue) {
            s.out = argv[++i];
        } else if (arg == "--bank" && hasValue) {
            // Appends, so a repeated --bank adds to the list and keeps the order given.
            for (std::string& bank : SplitList(argv[++i])) s.banks.push_back(std::move(bank));
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            s.seconds = std::strtod(argv[++i], &end);
            // Written as a negated range so that NaN, which fails both comparisons, is refused as
            // well.
            if (*end || !(s.seconds > 0 && s.seconds <= kMaxSeconds)) error = "--seconds takes 0..600 seconds";
        } else if (arg == "--switch" && hasValue) {
            const std::string_view value = argv[++i];
            const size_t eq = value.find('=');
            if (eq == std::string_view::npos) error = "--switch takes GROUP=VALUE";
            // Without a '=' both halves are the whole text, which keeps substr in range; the error
            // set above then ends the parse.
            s.switches.emplace_back(value.substr(0, eq), value.substr(eq == std::string_view::npos ? 0 : eq + 1));
        } else if (arg == "--post") {
            // Every following word up to the next option is a post.
            for (; i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0; ++i) {
                const std::string_view post = argv[i + 1];
                // The last '@' separates the time, so an event name may itself contain one.
                const size_t at = post.rfind('@');
                char* end = nullptr;
                // The view starts at the argument's first character, so its offset is also valid
                // in the terminated string strtod needs. With no '@' strtod is not called and end
                // stays null, which the test below allows for.
                const double ms = at == std::string_view::npos ? -1 : std::strtod(argv[i + 1] + at + 1, &end);
                if (at == 0 || ms < 0 || (end && *end)) {
                    error = "a post is EVENT@MS, not '" + std::string(post) + "'";
                    return false;
                }
                // Rounded to the nearest frame: 250 ms becomes 250 * 48000 / 1000 = 12000.
                s.posts.push_back(
                    {std::string(post.substr(0, at)), static_cast<uint64_t>(std::llround(ms * kRate / 1000))});
            }
        } else {
            error = "unknown argument '" + std::string(arg) + "'";
        }
        if (!error.empty()) return false;
    }
    if (s.data.empty() || s.out.empty() || s.seconds <= 0) error = "--data, --seconds and --out are needed";
    // Render walks the posts with a single index and needs them in time order. The stable sort
    // keeps posts of the same frame in command-line order.
    std::stable_sort(s.posts.begin(), s.posts.end(), [](const Post& a, const Post& b) { return a.frame < b.frame; });
    return error.empty();
}

// The kit as the game starts it, in manual output mode; stopped again in reverse order.
class Kit {
public:
    // Each stage runs only if the one before it succeeded, and its flag records that for the
    // destructor. After a failure the remaining stages are skipped through the chained conditions.
    bool Start(const std::string& data, std::string& error) {
        io_.SetBaseFolder(data);
        io_.SetBankFolder(kBankFolder);
        io_.SetLanguageFolder(kLanguageFolder);
        memory_ = snd::memory_start(kMemoryPools) == snd::Result::ok;
        streams_ = memory_ && snd::create_stream_manager(snd::default_stream_manager_settings()) == snd::Result::ok;
        device_ = streams_ && application::StartDevice(io_, application::MakeDeviceSettings());
        snd::EngineSettings engine = snd::default_engine_settings();
        engine.output = snd::Output::manual;
        engine.sample_rate = kRate;
        engine_ = device_ && snd::start(engine, snd::default_platform_settings()) == snd::Result::ok;
        // The codec, effects, music part and object share a local flag, as the destructor has no
        // separate step for them.
        bool parts = engine_ && snd::register_codec(snd::vorbis_company, snd::vorbis_codec, snd::vorbis_file_source(),
                                                    snd::vorbis_bank_source()) == snd::Result::ok;
        for (uint32_t effect : kEffects)
            parts = parts && snd::register_effect(0, effect, snd::builtin_effect(effect),
                                                  snd::builtin_effect_params(effect)) == snd::Result::ok;
        parts = parts && snd::music_start(snd::MusicSettings{}) == snd::Result::ok;
        parts = parts && snd::register_object(kObject, "sndrender") == snd::Result::ok;
        if (!parts) error = "the sound kit does not start";
        return parts;
    }

    // Also correct after a Start that failed halfway: only stages whose flag is set are undone,
    // the engine first because it was started on top of the others.
    ~Kit() {
        if (engine_) snd::stop();
        if (device_) application::StopDevice(io_);
        if (streams_) snd::destroy_stream_manager();
        if (memory_) snd::memory_stop();
    }

private:
    application::WwiseLowLevelIO io_;
    bool memory_ = false, streams_ = false, device_ = false, engine_ = false;
};

struct BankLoad {
    std::string name;
    snd::Result result = snd::Result::fail;
    // Tells a load that failed from one whose callback has not run, as result starts out as a
    // failure in both cases.
    bool done = false;
};

// The cookie is the BankLoad whose address LoadBanks passed with the request.
void OnBankDone(snd::Id, snd::Result result, int, void* cookie) {
    BankLoad& load = *static_cast<BankLoad*>(cookie);
    load.result = result;
    load.done = true;
}

bool LoadBanks(const std::vector<std::string>& names, std::string& error) {
    // Sized once and not grown afterwards, because the callbacks hold pointers to its elements.
    std::vector<BankLoad> loads(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        loads[i].name = names[i];
        if (snd::prepare_bank(snd::BankOp::load, names[i].c_str(), OnBankDone, &loads[i]) != snd::Result::ok) {
            error = "bank " + names[i] + ": the kit refuses the load";
            return false;
        }
    }
    // All loads are requested before this single wait; the callbacks' results are read only after
    // it.
    if (!snd::test::settle(kSettleMs)) {
        error = "the banks did not load in time";
        return false;
    }
    for (const BankLoad& load : loads) {
        if (!load.done || load.result != snd::Result::ok) {
            error = "bank " + load.name + ": " + (load.done ? snd::result_name(load.result) : "no answer");
            return false;
        }
    }
    return true;
}

// Mixes the whole length, posting each event before the block that starts at its frame.
bool Render(const Settings& s, Pcm& pcm, std::string& error) {
    // Set before the first post, so that events posted at frame 0 already see them.
    for (const auto& [group, value] : s.switches) snd::set_switch(group.c_str(), value.c_str(), kObject);
    const uint64_t total = static_cast<uint64_t>(std::llround(s.seconds * kRate));
    // Allocated in full, with both channels interleaved: 2.5 s is 120000 frames, or 240000 floats.
    pcm = Pcm{kRate, kChannels, std::vector<float>(total * kChannels)};
    size_t next = 0;
    for (uint64_t at = 0; at < total;) {
        // Posts everything due by now, so several events may share a frame. Afterwards the next
        // post, if there is one, lies strictly ahead of the position.
        for (; next < s.posts.size() && s.posts[next].frame <= at; ++next) {
            if (snd::post_event(s.posts[next].event.c_str(), kObject) == 0) {
                error = "event " + s.posts[next].event + " is in none of the loaded banks";
                return false;
            }
        }
        snd::render();
        uint64_t frames = std::min<uint64_t>(kBlockFrames, total - at);
        // Ends the block at the next post, so events start on their exact frame. With a post at
        // frame 4800, nine blocks reach 4608, the next is cut to 192 frames and the event is
        // posted at 4800. The difference is at least 1, so the loop always advances.
        if (next < s.posts.size()) frames = std::min(frames, s.posts[next].frame - at);
        if (snd::test::mix(pcm.samples.data() + at * kChannels, static_cast<uint32_t>(frames)) != snd::Result::ok) {
            error = "the mix failed";
            return false;
        }
        at += frames;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string error;
    if (!ParseArguments(argc, argv, settings, error)) {
        std::fprintf(stderr,
                     "sndrender: %s\nusage: sndrender --data DIR --bank A,B --post EVENT@MS... "
                     "[--switch GROUP=VALUE] --seconds S --out FILE.wav\n",
                     error.c_str());
        // Exit code 2 is for a bad command line; failures of the kit, the banks, the mix or the
        // output give 1.
        return 2;
    }
    Pcm pcm;
    {
        // The scope stops the kit before the WAV is made, on failure as well; the samples are
        // declared outside it to survive.
        Kit kit;
        if (!kit.Start(settings.data, error) || !LoadBanks(settings.banks, error) || !Render(settings, pcm, error)) {
            std::fprintf(stderr, "sndrender: %s\n", error.c_str());
            return 1;
        }
    }
    const std::vector<uint8_t> wav = application::mediagen::WavS16(pcm);
    std::ofstream out(settings.out, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    if (!out) {
        std::fprintf(stderr, "sndrender: cannot write '%s'\n", settings.out.c_str());
        return 1;
    }
    std::printf("sndrender: %.3f s, %zu post(s) into %s\n", settings.seconds, settings.posts.size(),
                settings.out.c_str());
    return 0;
}
