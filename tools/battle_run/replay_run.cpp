// The battle runner's replays: the arguments, the recorded sides' random input, the slot files
// read and written as the replay store keeps them, the title's chunk of either run and what a run
// adds to the headless game.
#include "battle_run/replay_run.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "base/mwc_generator.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/battle_run.h"
#include "core/game_buttons.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"
#include "shim/online/client.h"
#include "shim/online/whole_file.h"

namespace application::battle_run {
namespace {

// The arguments that name a replay run, and the flag without a value.
constexpr const char* kRecordArgument = "--record-replay";
constexpr const char* kPlayArgument = "--play-replay";
constexpr const char* kToAccountArgument = "--to-account";
// The permissions of the replay file written: anyone may read it, as a file made with the umask
// of 022 may.
constexpr unsigned kReplayFileMode = 0644;
// The input source of a recording: "random:" and the seed of its generator.
constexpr std::string_view kRandomInputPrefix = "random:";

// The recorded sides' input: the directions a side holds (the nine of the stick, neutral twice as
// often), how long it holds one, the buttons it presses (the four alone and two pairs), how often
// and how long.
constexpr const char* kDirections[][2] = {
    {nullptr, nullptr}, {nullptr, nullptr}, {"up", nullptr}, {"down", nullptr}, {"left", nullptr},
    {"right", nullptr}, {"up", "left"},     {"up", "right"}, {"down", "left"},  {"down", "right"},
};
constexpr const char* kButtons[][2] = {
    {"battle_lp", nullptr}, {"battle_hp", nullptr},     {"battle_lk", nullptr},
    {"battle_hk", nullptr}, {"battle_lp", "battle_lk"}, {"battle_hp", "battle_hk"},
};
constexpr uint32_t kLeastHoldFrames = 4;
constexpr uint32_t kHoldFrameSpread = 40;
constexpr uint32_t kPressOneFrameIn = 10;
constexpr uint32_t kLeastPressFrames = 2;
constexpr uint32_t kPressFrameSpread = 6;
// Seeds the second side's draws apart from the first's.
constexpr uint32_t kSecondSideSeed = 0x9E3779B9u;

// The device bit of the bindable action named; 0 for none.
uint32_t DeviceBit(const char* name) {
    if (!name) return 0;
    for (const BindableAction& action : kBindableActions) {
        if (std::strcmp(action.name, name) == 0) return action.deviceBit;
    }
    return 0;
}

// The device bits of one or two actions.
template <size_t N>
uint32_t DeviceBits(const char* const (&names)[N]) {
    uint32_t bits = 0;
    for (const char* name : names) bits |= DeviceBit(name);
    return bits;
}

// A draw from 0 to count - 1.
uint32_t Below(vorlin::VrMwcGenerator& random, uint32_t count) { return random.Next() % count; }

// A reader that keeps a file name, which may not be empty.
ArgumentReader KeepFileName(std::string& out) {
    return [&out](const std::string& value) {
        out = value;
        return !value.empty();
    };
}

// The recording's arguments.
bool ParseRecordArguments(const std::map<std::string, std::string>& given, MatchOptions& options, std::string& error) {
    const std::map<std::string, ArgumentReader> readers = {
        {"--teams", [&](const std::string& value) { return ParseTeams(value, true, options.teams); }},
        {"--seed", [&](const std::string& value) { return ParseSeed(value, options.seed); }},
        {"--input", [&](const std::string& value) { return ParseRandomInput(value, options.replay->inputSeed); }},
        {kRecordArgument, KeepFileName(options.replay->file)},
        {"--trace", KeepText(options.traceFile)},
        {"--data", KeepText(options.dataFolder)},
    };
    return ReadArguments(given, readers, error);
}

// The playback's arguments.
bool ParsePlayArguments(const std::map<std::string, std::string>& given, MatchOptions& options, std::string& error) {
    const std::map<std::string, ArgumentReader> readers = {
        {kPlayArgument, KeepFileName(options.replay->file)},
        {"--trace", KeepText(options.traceFile)},
        {"--data", KeepText(options.dataFolder)},
    };
    if (ReadArguments(given, readers, error)) return true;
    if (error.starts_with("unknown argument")) error += " (a playback takes --play-replay, --trace and --data)";
    return false;
}

}  // namespace

bool AsksForReplay(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == kRecordArgument || argument == kPlayArgument;
    });
}

bool ParseReplayArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error) {
    ReplayRun run;
    std::vector<std::string> valued;
    for (const std::string& argument : arguments) {
        if (argument == kToAccountArgument) {
            run.toAccount = true;
        } else {
            valued.push_back(argument);
        }
    }
    const bool play = std::find(valued.begin(), valued.end(), kPlayArgument) != valued.end();
    run.kind = play ? ReplayRun::Kind::kPlay : ReplayRun::Kind::kRecord;
    if (play && run.toAccount) {
        error = std::string(kToAccountArgument) + " files a recording, not a playback";
        return false;
    }
    options.replay = run;
    std::map<std::string, std::string> given;
    if (play) {
        if (!CollectArguments(valued, {kPlayArgument}, given, error)) return false;
        return ParsePlayArguments(given, options, error);
    }
    if (!CollectArguments(valued, {"--teams", "--seed", "--input", kRecordArgument}, given, error)) return false;
    return ParseRecordArguments(given, options, error);
}

bool ParseRandomInput(const std::string& text, uint32_t& seed) {
    return text.starts_with(kRandomInputPrefix) && ParseSeed(text.substr(kRandomInputPrefix.size()), seed);
}

bool TakeSlotFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the replay file " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() != static_cast<size_t>(ContentsStorage::kReplayBytes)) {
        error = "the replay file " + path + " is " + std::to_string(bytes.size()) + " bytes, not the " +
                std::to_string(ContentsStorage::kReplayBytes) + " of a replay";
        return false;
    }
    ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReplayManager& store = ReplayManager::Instance();
    store.TakeSlotFile(bytes);
    if (const std::optional<std::string> why = store.FindInvalidity()) {
        error = "the replay " + path + " is refused: " + *why;
        return false;
    }
    return true;
}

bool WriteRecordedSlotFile(const std::string& path, std::string& error) {
    const ReplayManager& store = ReplayManager::Instance();
    if (!store.Body()) {
        error = "the match left no recording";
        return false;
    }
    std::vector<uint8_t> bytes = store.MakeSlotFile();
    ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
    // A file-size limit fails the write (EFBIG) instead of ending the runner half-way through it.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    shim::online::WholeFileOptions options;
    options.mode = kReplayFileMode;
    const bool written = shim::online::write_whole_file(path, std::as_bytes(std::span(bytes)), options);
    const int failure = errno;
    ::sigaction(SIGXFSZ, &before, nullptr);
    if (written) return true;
    error = "cannot write the replay file " + path + ": " + std::strerror(failure) + " (a file there is left as it was)";
    return false;
}

// ---- The recorded sides' input ----

uint32_t RandomPlayer::Step(vorlin::VrMwcGenerator& random) {
    if (directionFrames_ == 0) {
        direction_ = DeviceBits(kDirections[Below(random, std::size(kDirections))]);
        directionFrames_ = static_cast<int32_t>(kLeastHoldFrames + Below(random, kHoldFrameSpread));
    }
    --directionFrames_;
    if (buttonFrames_ > 0) {
        --buttonFrames_;
    } else if (Below(random, kPressOneFrameIn) == 0) {
        buttons_ = DeviceBits(kButtons[Below(random, std::size(kButtons))]);
        buttonFrames_ = static_cast<int32_t>(kLeastPressFrames + Below(random, kPressFrameSpread));
    } else {
        buttons_ = 0;
    }
    return direction_ | buttons_;
}

void RandomPlayer::Release() { *this = RandomPlayer(); }

struct RandomInputNode::State {
    explicit State(uint32_t seed)
        : random{vorlin::VrMwcGenerator(seed), vorlin::VrMwcGenerator(seed ^ kSecondSideSeed)} {}

    std::array<vorlin::VrMwcGenerator, kReplaySides> random;
    std::array<RandomPlayer, kReplaySides> players;
    std::array<uint32_t, kReplaySides> bits{};
};

RandomInputNode::RandomInputNode(uint32_t seed) : state_(std::make_unique<State>(seed)) {}

RandomInputNode::~RandomInputNode() = default;

// The sides play while a round is recorded; between rounds they let go.
void RandomInputNode::Update(InputRoot&) {
    const bool playing = ReplayManager::Instance().IsRecording();
    for (size_t side = 0; side < state_->players.size(); ++side) {
        if (playing) {
            state_->bits[side] = state_->players[side].Step(state_->random[side]);
        } else {
            state_->players[side].Release();
            state_->bits[side] = 0;
        }
    }
    PollUsers();
}

uint32_t RandomInputNode::Buttons(int localIndex) const {
    return localIndex >= 0 && localIndex < kReplaySides ? state_->bits[static_cast<size_t>(localIndex)] : 0;
}

// ---- The title's chunk ----

std::string ReplayChunk(const MatchOptions& options, const char* probeLibrary) {
    const std::string probe = probeLibrary;
    std::string chunk =
        "function Opening() end\n"
        "function Title()\n"
        "    " +
        probe + ".BeginMatch()\n";
    if (options.replay->kind == ReplayRun::Kind::kPlay) {
        // The file's replay is in the store's hand (TakeSlotFile).
        chunk += "    " + probe + ".ReplayPlayed(PlayLoadedReplay())\n";
    } else {
        std::string teams;
        for (const auto& team : options.teams)
            teams +=
                "{" + std::to_string(team[0]) + "," + std::to_string(team[1]) + "," + std::to_string(team[2]) + "},";
        chunk += "    OnlineMatch{teams = {" + teams + "}}\n" + "    " + probe + ".TakeRecording()\n";
        if (options.replay->toAccount) chunk += "    " + probe + ".ReplaySaved(SaveRecordedReplay())\n";
    }
    chunk += "    " + probe +
             ".EndMatch()\n"
             "    while true do coroutine.yield() end\n"
             "end\n";
    return chunk;
}

// ---- What a run adds to the game ----

struct ReplayEnvironment::State {
    vorlin::VrRefCountablePtr<RandomInputNode> input;
    bool accountOpen = false;
};

ReplayEnvironment::ReplayEnvironment() : state_(std::make_unique<State>()) {}

ReplayEnvironment::~ReplayEnvironment() {
    if (state_->input) InputRoot::Instance().SetCustomNode(nullptr);
    if (state_->accountOpen) shim::online::shutdown();
}

bool ReplayEnvironment::Start(const ReplayRun& run, std::string& error) {
    State& state = *state_;
    if (run.kind == ReplayRun::Kind::kPlay) {
        // The replay is in the store's hand already (TakeSlotFile).
        if (ReplayManager::Instance().Body()) return true;
        error = "no replay in hand to play";
        return false;
    }
    state.input = vorlin::VrRefCountablePtr<RandomInputNode>(new RandomInputNode(run.inputSeed), vorlin::kAdoptRef);
    InputRoot::Instance().SetCustomNode(state.input.Get());
    if (!run.toAccount) return true;
    // As the game starts: the online client on the environment's account, the saved data on.
    const shim::online::InitResult started = shim::online::init(shim::online::Config::from_environment());
    if (!started.ok) {
        error = "the account cannot be opened: " + started.message;
        return false;
    }
    state.accountOpen = true;
    CoinIndicator::Instance().SetAutoSave(true);
    return true;
}

}  // namespace application::battle_run
