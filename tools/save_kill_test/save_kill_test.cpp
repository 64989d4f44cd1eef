// The kill test of the save-data store: a child process saves the three kinds of saved file
// through the store in a loop, each save stamped with a generation number, stepping the store
// once a frame with the writes on IO threads as the game does; the parent ends it at random
// moments, by turns with SIGKILL and with SIGTERM, which the child leaves to its end backstop (the
// writer never stops by itself, as a thread stuck in a call would not) so that the backstop ends
// it mid-save. After each end the parent starts the account's client again and checks that every
// file is one whole written generation and that nothing is left in the account's temporary folder.
//
//   save_kill_test --kills N --seed S
//
// Last line: "kills N backstop B corrupt C leftover L"; exit 0 only when C and L are 0.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/end_backstop.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "save/contents_storage.h"
#include "shim/online/client.h"

namespace {
namespace fs = std::filesystem;
using application::ContentsStorage;

// The files written, one of each kind and length the game keeps.
struct KilledFile {
    std::string_view name;
    int32_t length;
};
constexpr KilledFile kFiles[] = {
    {ContentsStorage::kProfileName, ContentsStorage::kProfileBytes},
    {ContentsStorage::kProgressName, ContentsStorage::kProgressBytes},
    {"\\replays\\REPLAY0000.INF", ContentsStorage::kReplayBytes},
};
// The child's pause between two frames: shorter than a game frame, so that a run sees many saves;
// the store counts frames, not time.
constexpr auto kFramePause = std::chrono::milliseconds(1);
// The longest a child runs before it is killed, and the longest grace its backstop gives it.
constexpr int kMaxRunMilliseconds = 120;
constexpr int kDefaultKills = 100;

// The bytes of generation `generation` of file `file`: the generation in the first eight bytes,
// then a pattern of both, so that bytes of two generations never pass for one.
void FillGeneration(std::span<uint8_t> bytes, uint64_t generation, size_t file) {
    std::memcpy(bytes.data(), &generation, sizeof generation);
    for (size_t i = sizeof generation; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(generation * 131 + i * 7 + file * 29 + (i >> 8));
    }
}

shim::online::Config AccountConfig(const fs::path& root) { return {root, "player"}; }

// How the parent ends a child.
enum class Ending { kKill, kBackstop };

// The child: saves the three files over and over until it is killed, or ended by its backstop
// `grace` after SIGTERM. The parent holds SIGTERM back until the backstop has the signal.
[[noreturn]] void RunWriter(const fs::path& root, uint64_t generation, std::chrono::milliseconds grace) {
    application::StartEndBackstop("save_kill_test writer", grace);
    application::TakeEndSignals();
    sigset_t terminate;
    ::sigemptyset(&terminate);
    ::sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
    if (!shim::online::init(AccountConfig(root)).ok) {
        std::fputs("save_kill_test: the writer could not start the client\n", stderr);
        std::_Exit(3);
    }
    std::array<application::IOThread, application::IOThread::kCount> threads;
    application::StartIOThreads(threads);
    ContentsStorage& store = ContentsStorage::Instance();
    store.SetWriteOnIOThreads(true);
    std::vector<uint8_t> buffer;
    for (;; ++generation) {
        for (size_t file = 0; file < std::size(kFiles); ++file) {
            buffer.assign(static_cast<size_t>(kFiles[file].length), 0);
            FillGeneration(buffer, generation, file);
            if (!store.RequestSave(kFiles[file].name, buffer.data(), kFiles[file].length)) std::_Exit(4);
            while (store.IsActive()) {
                std::this_thread::sleep_for(kFramePause);
                store.OnRendererEvent(application::kFrameEnd);
            }
            if (store.Status() != ContentsStorage::kStatusSuccess) std::_Exit(5);
        }
    }
}

// What one look at the account found.
struct Check {
    int corrupt = 0;
    int leftover = 0;
    uint64_t newest = 0;  // the highest generation found
};

// Starts the client (which empties the temporary folder of a killed writer), then checks each
// file and counts what the temporary folder still holds.
Check CheckAccount(const fs::path& root) {
    Check check;
    if (!shim::online::init(AccountConfig(root)).ok) {
        std::fputs("save_kill_test: the client could not start after a kill\n", stderr);
        check.corrupt = 1;
        return check;
    }
    shim::online::Client& storage = shim::online::default_client();
    const fs::path temporary = storage.file_path("x").parent_path().parent_path() / "storage.tmp";
    std::error_code ec;
    for (auto it = fs::directory_iterator(temporary, ec); !ec && it != fs::directory_iterator(); ++it) {
        ++check.leftover;
    }
    std::vector<uint8_t> bytes, expected;
    for (size_t file = 0; file < std::size(kFiles); ++file) {
        const std::string path = std::string(ContentsStorage::kSaveFolder) + std::string(kFiles[file].name);
        const int64_t size = storage.file_size(path);
        if (size < 0) continue;  // not written yet
        bytes.assign(static_cast<size_t>(kFiles[file].length) + 1, 0);
        const int32_t read = storage.read_file(path, std::as_writable_bytes(std::span(bytes)));
        bool whole = size == kFiles[file].length && read == kFiles[file].length;
        if (whole) {
            bytes.resize(static_cast<size_t>(read));
            ContentsStorage::Scramble(bytes.data(), read);
            uint64_t generation = 0;
            std::memcpy(&generation, bytes.data(), sizeof generation);
            expected.assign(bytes.size(), 0);
            FillGeneration(expected, generation, file);
            whole = bytes == expected;
            if (whole && generation > check.newest) check.newest = generation;
        }
        if (!whole) {
            std::fprintf(stderr, "save_kill_test: %s is not one whole generation (%lld bytes)\n", path.c_str(),
                         static_cast<long long>(size));
            ++check.corrupt;
        }
    }
    shim::online::shutdown();
    return check;
}

bool ParseArguments(int argc, char** argv, int* kills, uint32_t* seed) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || value < 0) return false;
        if (option == "--kills") {
            *kills = static_cast<int>(value);
        } else if (option == "--seed") {
            *seed = static_cast<uint32_t>(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    int kills = kDefaultKills;
    uint32_t seed = 1;
    if (!ParseArguments(argc, argv, &kills, &seed)) {
        std::fputs("usage: save_kill_test [--kills N] [--seed S]\n", stderr);
        return 2;
    }
    char pattern[] = "/tmp/gravnor-save-kill-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("save_kill_test: mkdtemp");
        return 2;
    }
    const fs::path root = pattern;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> runMilliseconds(0, kMaxRunMilliseconds);
    sigset_t terminate;
    ::sigemptyset(&terminate);
    ::sigaddset(&terminate, SIGTERM);

    int corrupt = 0, leftover = 0, backstop = 0;
    uint64_t generation = 1;
    for (int kill = 0; kill < kills; ++kill) {
        const Ending ending = kill % 2 == 0 ? Ending::kKill : Ending::kBackstop;
        const std::chrono::milliseconds grace(runMilliseconds(random));
        std::fflush(nullptr);
        ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("save_kill_test: fork");
            return 2;
        }
        if (child == 0) RunWriter(root, generation, grace);
        ::sigprocmask(SIG_UNBLOCK, &terminate, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(runMilliseconds(random)));
        ::kill(child, ending == Ending::kKill ? SIGKILL : SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool endedAsMeant = ending == Ending::kKill
                                      ? WIFSIGNALED(status)
                                      : WIFEXITED(status) && WEXITSTATUS(status) == application::kEndBackstopExitCode;
        if (!endedAsMeant) {
            std::fprintf(stderr, "save_kill_test: the writer did not end as meant (status %d)\n", status);
            return 2;
        }
        if (ending == Ending::kBackstop) ++backstop;
        const Check check = CheckAccount(root);
        corrupt += check.corrupt;
        leftover += check.leftover;
        generation = check.newest + 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf("kills %d backstop %d corrupt %d leftover %d\n", kills, backstop, corrupt, leftover);
    return corrupt == 0 && leftover == 0 ? 0 : 1;
}
