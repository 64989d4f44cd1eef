// The battle runner's command line (see battle_run.h): runs the battle without a window on the
// recording device, writes the trace file when asked and prints the trace's digest last.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "base/debug_log.h"
#include "core/end_backstop.h"
#include "battle_run/battle_run.h"
#include "battle_run/match_run.h"
#include "battle_run/online_match_run.h"
#include "battle_run/online_room_run.h"
#include "battle_run/replay_run.h"

#ifndef BATTLE_RUN_DATA_DIR
#define BATTLE_RUN_DATA_DIR "data"
#endif

// Every mode's usage.
constexpr const char* kUsage =
    "usage: battle_run --teams A,B,C/D,E,F --seed S [--ai A,B] [--round-time N] [--trace FILE] [--data DIR]\n"
    "         a team match: the game headless, its title answering a match of two computer-driven teams\n"
    "         (fighters 0-2, opponent levels 1-8, rounds of 1-99 seconds)\n"
    "       battle_run --teams A,B,C/D,E,F --seed S --input random:R --record-replay FILE [--to-account]\n"
    "                  [--trace FILE] [--data DIR]\n"
    "         the team match recorded as an online match, both sides on random input seeded by R (three\n"
    "         different fighters 0-2 a team), written to FILE as a saved replay; --to-account also saves\n"
    "         it among the replays of the account (GRAVNOR_ACCOUNT) as the game does\n"
    "       battle_run --play-replay FILE [--trace FILE] [--data DIR]\n"
    "         the saved replay FILE played back; a replay that fails the replay test is refused (exit 2)\n"
    "       battle_run --fighters A,B --colors A,B --seed S --frames N --ai A,B [--input-p1 FILE]\n"
    "                  [--input-p2 FILE] [--trace FILE] [--data DIR]\n"
    "         a single battle of N frames (fighters 0-37, colours 0-14, opponent levels 0-8; 0: the side\n"
    "         plays its input file or stands still)\n"
    "       battle_run --online host|guest --service HOST:PORT --room NAME [--private | --ranked] --frames 0\n"
    "         one side of an online room through the gravnor-service at HOST:PORT, on the account\n"
    "         GRAVNOR_ACCOUNT: the host creates the room NAME (with --private a private one, which no\n"
    "         search finds; with --ranked a ranked one) and says \"created NAME\"; the guest, started\n"
    "         after that, searches the standard rooms (the ranked ones with --ranked), says \"found ROOM\n"
    "         net_level L\" for each and joins NAME; both connect the session and say \"joined NAME\n"
    "         peer PEER\".\n"
    "         Exit codes: 1 no such room or a refused step, 3 the service lost, 4 a wait passed its\n"
    "         deadline\n"
    "       battle_run --online host|guest --service HOST:PORT --room NAME [--ranked] --frames N\n"
    "                  --input random:R [--checksums FILE] [--record-replay FILE] [--data DIR] [--voice]\n"
    "         one side of online play: the game headless plays its online flow, the host in the room\n"
    "         NAME it creates (\"created NAME\"), the guest in the room of that name it finds\n"
    "         (\"joined NAME\"); both ready at once, match after match (the local player random input\n"
    "         seeded by R), at 60 frames a second until N agreed lockstep frames are played, then they\n"
    "         leave. Says \"match K digest HEX\" at each match's end (its recorded frames, as its replay\n"
    "         plays back), \"stalled S frames longest L\" (the frames the lockstep waited for the\n"
    "         peer) and \"frames N digest HEX\" last;\n"
    "         --ranked: a ranked room, whose matches upload their scores to the boards; the side that\n"
    "         won and is offered to share the match's replay on the monthly board accepts (\"match K\n"
    "         replay shared\", or \"match K replay not shared: WHY\");\n"
    "         --checksums writes \"FRAME HEX\" an agreed frame (FNV-1a of the agreed input pair and the\n"
    "         battle's state after it), --record-replay each match's replay as a replay file (the first\n"
    "         as FILE, match K as FILE.K).\n"
    "         --voice: the sound kit plays on the audio device and voice chat with the peer is switched\n"
    "         on once the session is connected, once a room stay (GRAVNOR_VOICE_SOURCE=FILE.wav, mono\n"
    "         16-bit 11,025 Hz, stands in for the microphone); a refused switch is said and the matches\n"
    "         go on; says \"voice sent S heard H keepalives K dropped D\" before the last line.\n"
    "         Exit codes: 1 a refused step, 3 the peer or the service lost, 4 a wait passed its deadline\n"
    "       battle_run --download-replay RANK --board NAME FILE --service HOST:PORT [--data DIR]\n"
    "         the game headless on the account GRAVNOR_ACCOUNT reads the board NAME (\"Player Rank\",\n"
    "         \"Total Wins\" or \"Total Monthly Wins_<year>_<month>\") through its rankings, downloads\n"
    "         the replay shared on the entry at RANK (1 the first) and writes it to FILE as --play-replay\n"
    "         reads it; says \"downloaded rank RANK on the board \"NAME\" to FILE\".\n"
    "         Exit codes: 1 no such board, no entry or no replay at RANK (no file is written) or a\n"
    "         download refused, 3 the service lost, 4 a wait passed its deadline\n"
    "       battle_run --help\n";

// The usage after the reason, on standard error; the exit code of bad arguments.
int Refuse(const std::string& error) {
    std::fprintf(stderr, "battle_run: %s\n%s", error.c_str(), kUsage);
    return 2;
}

// The trace file, tried before the run so that a path that cannot be written is refused before
// the first frame. The try neither truncates the file (it may be an input of the run too) nor leaves
// a new empty one behind when the run fails.
class TraceFile {
public:
    // False with the reason when the file is asked for and cannot be opened for writing.
    bool Open(const std::string& path, std::string& error) {
        path_ = path;
        if (path_.empty()) return true;
        std::error_code ignored;
        made_ = !std::filesystem::exists(path_, ignored);
        errno = 0;
        std::ofstream file(path_, std::ios::binary | std::ios::app);
        if (file) return true;
        made_ = false;
        error = "cannot write the trace file " + path_ + (errno ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    // Writes the trace; false, said on standard error, when it cannot be written.
    bool Write(const std::string& trace) const {
        if (path_.empty()) return true;
        std::ofstream file(path_, std::ios::binary);
        file << trace;
        if (file) return true;
        std::fprintf(stderr, "battle_run: cannot write %s\n", path_.c_str());
        return false;
    }
    // The run failed: a file the try made goes again.
    void Discard() const {
        std::error_code ignored;
        if (made_) std::filesystem::remove(path_, ignored);
    }

private:
    std::string path_;
    bool made_ = false;
};

// A team match through the demo's match script, or a replay's recording or playback: prints the
// winner and the trace's digest last. A replay file the replay test refuses is named with the
// failed check before the game starts.
int PlayMatch(const std::vector<std::string>& arguments) {
    namespace run = application::battle_run;
    run::MatchOptions options;
    options.dataFolder = BATTLE_RUN_DATA_DIR;
    std::string error;
    const bool replay = run::AsksForReplay(arguments);
    if (!(replay ? run::ParseReplayArguments(arguments, options, error)
                 : run::ParseMatchArguments(arguments, options, error)))
        return Refuse(error);
    if (options.replay && options.replay->kind == run::ReplayRun::Kind::kPlay) {
        // As in the game, the replay's fighters are looked for in the data folder.
        application::InstallDataFileOpener(run::MakeDataOpener(options.dataFolder));
        if (!run::TakeSlotFile(options.replay->file, error)) {
            std::fprintf(stderr, "battle_run: %s\n", error.c_str());
            return run::kExitReplayRefused;
        }
    }
    TraceFile traceFile;
    if (!traceFile.Open(options.traceFile, error)) return Refuse(error);
    run::MatchResult result;
    if (!run::RunMatch(options, result, error)) {
        traceFile.Discard();
        // The game has said its own line already.
        if (run::IsGameEndLine(error)) return run::kExitDataFileFailed;
        std::fprintf(stderr, "battle_run: %s\n", error.c_str());
        return 1;
    }
    if (!traceFile.Write(result.trace)) return 1;
    if (!result.replayFailure.empty()) {
        std::fprintf(stderr, "battle_run: %s\n", result.replayFailure.c_str());
        return 1;
    }
    const std::string frames = " after " + std::to_string(result.frames) + " frames";
    run::SayResult(result.winner ? "winner " + std::to_string(*result.winner + 1) + "P" + frames
                                 : "winner none (draw)" + frames);
    run::SayResult("digest " + run::HexDigest(run::Digest(result.trace)));
    return 0;
}

// The mode the arguments ask for, run to its end; its exit code.
int RunMode(const std::vector<std::string>& arguments) {
    namespace run = application::battle_run;
    // As the game does: the log shows only what is always shown.
    vorlin::VrDebuggerLog::Instance().SetMask(0);
    if (run::AsksForReplayDownload(arguments)) {
        run::ReplayDownloadOptions options;
        options.dataFolder = BATTLE_RUN_DATA_DIR;
        std::string error;
        if (!run::ParseReplayDownloadArguments(arguments, options, error)) return Refuse(error);
        return run::RunReplayDownload(options);
    }
    if (run::AsksForOnlineRoom(arguments)) {
        std::vector<std::string> online = arguments;
        const bool voice = run::TakeVoiceArgument(online);
        run::OnlineRoomOptions options;
        options.dataFolder = BATTLE_RUN_DATA_DIR;
        std::string error;
        if (!run::ParseOnlineRoomArguments(online, options, error)) return Refuse(error);
        if (voice && options.frames == 0) return Refuse("--voice belongs to a match: --frames 0 plays none");
        return options.frames > 0 ? run::RunOnlineMatch(options, voice) : run::RunOnlineRoom(options);
    }
    if (run::AsksForMatch(arguments) || run::AsksForReplay(arguments)) return PlayMatch(arguments);
    run::RunOptions options;
    options.dataFolder = BATTLE_RUN_DATA_DIR;
    std::string error;
    if (!run::ParseArguments(arguments, options, error)) return Refuse(error);
    TraceFile traceFile;
    if (!traceFile.Open(options.traceFile, error)) return Refuse(error);
    std::string trace;
    if (!run::RunBattle(options, trace, error)) {
        traceFile.Discard();
        if (run::IsGameEndLine(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return run::kExitDataFileFailed;
        }
        std::fprintf(stderr, "battle_run: %s\n", error.c_str());
        return 1;
    }
    if (!traceFile.Write(trace)) return 1;
    run::SayResult("digest " + run::HexDigest(run::Digest(trace)));
    return 0;
}

// Once the run is over (its game gone), what is left of the process's end is not the run's: the
// end backstop stands down.
int main(int argc, char** argv) {
    namespace run = application::battle_run;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    run::KeepStandardOutputForResults();
    run::TakeEndRequests();
    const int exitCode = RunMode(arguments);
    application::StandDownEndBackstop();
    return exitCode;
}
