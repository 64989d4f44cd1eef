// The built game as a child process: its exit codes, its step trace and its title screen, with
// the stand-ins told to fail or to save a frame through their environment settings. The runs are headless (no display
// in the child's environment), each with an account folder of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "gfx/gfx.h"
#include "gfx/image.h"
#include "child_process.h"
#include "demo_data_view.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {
namespace fs = std::filesystem;
using gravnor_test::Occurrences;

constexpr int kTimeoutMs = 60000;

struct GameRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
    std::vector<std::string> steps;

    bool Has(const std::string& step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
};

class Game : public ::testing::Test {
protected:
    void SetUp() override { home_ = gravnor_test::FreshTestFolder("gravnor-game"); }
    void TearDown() override { fs::remove_all(home_); }

    // Runs the game from the test's folder; `program` is what it is told its path is.
    GameRun Run(const std::vector<std::string>& settings, std::vector<std::string> arguments = {},
                const std::string& program = GRAVNOR_EXECUTABLE) {
        std::vector<std::string> environment = settings;
        environment.insert(environment.begin(), "GRAVNOR_LOG_MASK=0x100");
        arguments.insert(arguments.begin(), program);
        const gravnor_test::ChildRun child =
            gravnor_test::RunChild(GRAVNOR_EXECUTABLE, std::move(arguments),
                                   gravnor_test::ChildEnvironment(home_, environment), home_, kTimeoutMs);
        EXPECT_FALSE(child.hung) << "the game did not end within " << kTimeoutMs << " ms";
        GameRun run;
        run.exitCode = child.exitCode;
        run.output = child.output;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("startup") || line.starts_with("shutdown")) run.steps.push_back(line);
        }
        return run;
    }

    // Until the device layer stands, every run ends at the device.
    static bool DeviceMissing(const GameRun& run) { return run.Has("startup failed: device missing"); }

    fs::path home_;
};

TEST_F(Game, OnlineServiceFailureExitsWith1AndSaysWhy) {
    const GameRun run = Run({"GRAVNOR_ONLINE_FAIL=init"}, {"-w"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "the online service did not start"), 1u) << run.output;
    EXPECT_EQ(Occurrences(run.output, "running headless on SDL's offscreen video driver"), 1u) << run.output;
    EXPECT_FALSE(run.Has("startup: device")) << run.output;
}

// Started by its bare name from another folder, the game still finds its own folder.
TEST_F(Game, BaseDirectoryIsTheProgramFolderWhereverItIsStartedFrom) {
    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=1"}, {"-d", "data"}, "gravnor");
    const std::string folder = fs::path(GRAVNOR_EXECUTABLE).parent_path().string();
    EXPECT_TRUE(run.Has("startup: base directory " + folder + "/data/")) << run.output;
}

TEST_F(Game, MissingOrUnusableDeviceExitsWith255) {
    for (const char* fault : {"GRAVNOR_GFX_FAIL=create", "GRAVNOR_GFX_FAIL=caps"}) {
        SCOPED_TRACE(fault);
        const GameRun run = Run({fault});
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_TRUE(run.Has("startup failed: device missing") || run.Has("startup failed: device unusable"))
            << run.output;
        EXPECT_FALSE(run.Has("startup: sound")) << run.output;
    }
}

TEST_F(Game, SoundFailureExitsWith255BeforeTheIOThreadsStart) {
    const GameRun run = Run({"GRAVNOR_SOUND_FAULTS=start=engine"});
    EXPECT_EQ(run.exitCode, 255) << run.output;
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_TRUE(run.Has("startup failed: sound")) << run.output;
    EXPECT_FALSE(run.Has("startup: io threads")) << run.output;
}

// Started on SDL's own choice of sound driver: on a machine without a sound device the game says so
// in its one line, and the sound library that found no device (ALSA) adds none of its own.
TEST_F(Game, AStartWithoutASoundDeviceSaysSoInTheGamesLineAlone) {
    const GameRun run = Run({"SDL_AUDIODRIVER=", "GRAVNOR_GFX_CLOSE_AFTER_FRAMES=1"});
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "ALSA lib"), 0u) << run.output;
    EXPECT_LE(Occurrences(run.output, "sound: no audio device"), 1u) << run.output;
}

TEST_F(Game, ClosingTheWindowShutsDownInOrderAndExitsWith0) {
    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=3"}, {"+connect_lobby"});
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> tail = {
        "startup: io threads",     "startup: game scripter",     "startup: main loop",     "shutdown: main loop ended",
        "shutdown: loading tasks", "shutdown: io job queue",     "shutdown: online match", "shutdown: online service",
        "shutdown: io threads",    "shutdown: device and sound",
    };
    ASSERT_GE(run.steps.size(), tail.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(run.steps.end() - static_cast<long>(tail.size()), run.steps.end()), tail)
        << run.output;
}

// A close requested by frame count, early in the start-up, while the opening's caption shows (its
// translation stopped by the ending game) or on the title: the game ends normally, and the scripts
// it stops on its way out report no failure.
TEST_F(Game, AFrameCountCloseSaysNoFailure) {
    constexpr const char* kFailureWords[] = {"stopped in ", "did not run", "failed: ", "script interrupted"};
    for (const char* frames : {"3", "200", "250", "300", "900"}) {
        SCOPED_TRACE(frames);
        const GameRun run = Run({std::string("GRAVNOR_GFX_CLOSE_AFTER_FRAMES=") + frames}, {"-w"});
        if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.Has("shutdown: device and sound")) << run.output;
        for (const char* words : kFailureWords) {
            EXPECT_EQ(Occurrences(run.output, words), 0u) << words << "\n" << run.output;
        }
    }
}

// The window destroyed under the game (the stand-in loses it as the display server's error does):
// the game says so in one line and ends with 1 through the normal shutdown order.
TEST_F(Game, AWindowLostUnderTheGameEndsItWith1InOrder) {
    const GameRun run = Run({"GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES=30"}, {"-d", "data"});
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, gfx::kLostDisplayExitCode) << run.output;
    const std::string line = "gravnor: the window was closed by the display server";
    const size_t said = run.output.find(line);
    ASSERT_NE(said, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(line, said + 1), std::string::npos) << "said more than once:\n" << run.output;
    const std::vector<std::string> tail = {
        "startup: main loop",     "shutdown: main loop ended", "shutdown: loading tasks", "shutdown: io job queue",
        "shutdown: online match", "shutdown: online service",  "shutdown: io threads",    "shutdown: device and sound",
    };
    ASSERT_GE(run.steps.size(), tail.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(run.steps.end() - static_cast<long>(tail.size()), run.steps.end()), tail)
        << run.output;
}

// The display lost mid-run: the message pump calls exit() as Xlib does. The shutdown then runs on
// the main thread in the normal order, before the static objects go, and the program ends with the
// code exit() was given (under the sanitizers: with no report, which would change the code).
TEST_F(Game, AnExitFromTheMessagePumpShutsDownInOrder) {
    const GameRun run = Run({"GRAVNOR_GFX_EXIT_AFTER_FRAMES=30"}, {"-d", "data"});
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, gfx::kLostDisplayExitCode) << run.output;
    const std::vector<std::string> tail = {
        "startup: main loop",         "shutdown: exit called during the run",
        "shutdown: render thread",    "shutdown: loading tasks",
        "shutdown: io job queue",     "shutdown: online match",
        "shutdown: online service",   "shutdown: io threads",
        "shutdown: device and sound",
    };
    ASSERT_GE(run.steps.size(), tail.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(run.steps.end() - static_cast<long>(tail.size()), run.steps.end()), tail)
        << run.output;
    for (const char* report : {"Sanitizer", "runtime error"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
}

// A fixed number of frames in, the demo's title has faded in: the frame the graphics stand-in saves
// at its close request (windowed, at the picture's own size) shows the title picture (the title colour, the emblem and
// the dark bar), and the key bindings have been stored. The demo data goes without its opening video
// (which plays for its own time): one line names the missing file, and the title follows at once.
TEST_F(Game, TheTitleHasFadedInAFixedNumberOfFramesAfterStartUp) {
    const fs::path shot = home_ / "title.png";
    const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
    const fs::path view = home_ / "data";
    gravnor_test::MakeDataView(program / "data", view, {"video"});
    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=240", "GRAVNOR_GFX_SCREENSHOT=" + shot.string()},
                            {"-w", "-d", fs::relative(view, program).string() + "/"});
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "video/opening.wmv"), 1u) << run.output;
    std::ifstream file(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    gfx::DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(gfx::DecodePng(bytes, &decoded, &error)) << error << "\n" << run.output;
    const gfx::Image& picture = decoded.image;
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);

    struct Probe {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    const Probe probes[] = {
        {20, 4, 0xffcc33, "the title colour at the top"},
        {640, 302, 0x141433, "the emblem's diamond"},
        {777, 302, 0xf5f5eb, "the emblem's ring"},
        {300, 533, 0x141433, "the dark bar, left of the blinking press-start line"},
    };
    for (const Probe& probe : probes) {
        const uint32_t seen = picture.At(probe.x, probe.y);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>(seen >> shift & 255), static_cast<int>(probe.rgb >> shift & 255), 6)
                << probe.what << std::hex << ": 0x" << seen;
    }

    // The title script loaded the settings: with no key-binding file yet, the defaults were saved.
    bool bindingsSaved = false;
    for (const auto& entry : fs::recursive_directory_iterator(home_))
        bindingsSaved |= entry.path().filename() == "gravnor%2Finput.config";
    EXPECT_TRUE(bindingsSaved) << run.output;
}

// Started with no arguments from any folder, the game finds the demo beside it and runs.
TEST_F(Game, WithoutArgumentsTheDemoNextToTheProgramStarts) {
    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=120"}, {}, "gravnor");
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    const std::string folder = fs::path(GRAVNOR_EXECUTABLE).parent_path().string();
    EXPECT_TRUE(run.Has("startup: base directory " + folder + "/data/")) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("cannot start"), std::string::npos) << run.output;
}

// A copy of the demo data with one start-up script replaced (stored scrambled as the packer
// stores it), cut short, removed or turned into a folder, or a shader removed: the game says why on
// standard error, naming the file, the path searched and the script's error with its line, and
// exits with 2.
TEST_F(Game, AGameThatCannotStartSaysWhyAndExitsWith2) {
    const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
    struct Case {
        const char* what;
        const char* file;
        const char* text;  // null: the file is removed; "/": a folder takes its place
        const char* said;
    } cases[] = {
        {"missing main", "script/main.lua", nullptr, "no such file"},
        {"folder for the game parameters", "script/game_params.lua", "/", "a folder, not a file"},
        {"syntax error", "script/game_config.lua", "GameConfig = {\n  x = = 1\n}\n",
         "[string \"GameConfig\"]:2: unexpected symbol near '='"},
        {"run-time error", "script/menu.lua", "local t = nil\nlocal x = t.field\n",
         "[string \"Menu\"]:2: attempt to index local 't'"},
        {"precompiled chunk", "script/sound_config.lua", "\x1bLua\x51\x00\x01\x04",
         "SoundConfig: precompiled chunk refused"},
        {"scene configuration error", "script/scene_config.lua", "error('no scenes here')\n",
         "[string \"SceneConfig\"]:1: no scenes here"},
        {"main fails on its first frame", "script/main.lua", "function main() error('first frame') end\n",
         "main: [string \"GameScript\"]:1: first frame"},
        {"scene configuration cut short", "script/scene_config.lua", "-- The demo's scene configuration: render\n",
         "it declares no draw method"},
        {"missing shader", "shader/fade_pane.pso", nullptr, "the shader file could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = home_ / "data";
        fs::remove_all(data);
        fs::copy(program / "data", data, fs::copy_options::recursive);
        const fs::path broken = data / c.file;
        fs::remove(broken);
        if (c.text && std::string(c.text) == "/") {
            fs::create_directory(broken);
        } else if (c.text) {
            std::string bytes = c.text;
            const uint8_t mask = application::DataFileMask(application::DataFileScrambleName(c.file));
            for (char& byte : bytes) byte = static_cast<char>(byte ^ mask);
            std::ofstream(broken, std::ios::binary) << bytes;
        }
        const std::string folder = fs::relative(data, program).string() + "/";
        const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600"}, {"-d", folder});
        if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const std::string kind = std::string_view(c.file).ends_with(".lua") ? "script" : "file";
        const std::string line = "the game cannot start: " + kind + " \"" + std::string(c.file) + "\" (";
        EXPECT_EQ(Occurrences(run.output, line), 1u) << run.output;
        EXPECT_NE(run.output.find(std::string(c.file) + "): " + c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(data.filename().string() + "/" + c.file), std::string::npos) << run.output;
    }
}

// Where the data folder lies is the player's choice: a copy of the demo data (without its opening
// video, so the title and its files follow at once) at a path of 300 characters and more starts
// and plays to the title, named by its absolute path or reached from the program's folder through
// ".." segments, which the base directory no longer holds.
TEST_F(Game, TheGameStartsFromADataFolderAtALongPathOrThroughDotDotSegments) {
    constexpr size_t kLongPath = 300;
    const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
    fs::path data = home_;
    while (data.string().size() + std::string("/data").size() < kLongPath) data /= std::string(100, 'p');
    data /= "data";
    ASSERT_GE(data.string().size(), kLongPath);
    fs::create_directories(data);
    for (const auto& entry : fs::directory_iterator(program / "data"))
        if (entry.path().filename() != "video")
            fs::copy(entry.path(), data / entry.path().filename(), fs::copy_options::recursive);

    // The relative way goes between the folders as the file system names them.
    const std::string throughDotDot = fs::relative(data, program).string() + "/./script/../";
    ASSERT_NE(throughDotDot.find("../"), std::string::npos);
    const struct {
        std::string given;
        std::string base;
    } kWays[] = {{data.string(), data.string() + "/"}, {throughDotDot, fs::canonical(data).string() + "/"}};
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.given);
        const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=240"}, {"-d", way.given});
        if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.Has("startup: base directory " + way.base)) << run.output;
        EXPECT_EQ(run.output.find("cannot start"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("refused for its length"), std::string::npos) << run.output;
        EXPECT_TRUE(run.Has("shutdown: device and sound")) << run.output;
    }
}

// Unknown options and arguments are named in one line each and the game goes on; "--help" prints
// the usage and ends at once with 0.
TEST_F(Game, UnknownOptionsAreWarnedAndHelpPrintsTheUsage) {
    const GameRun help = Run({}, {"-w", "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_TRUE(help.output.starts_with("usage: gravnor")) << help.output;
    EXPECT_NE(help.output.find("Alt+F4"), std::string::npos) << help.output;
    EXPECT_TRUE(help.steps.empty()) << help.output;

    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=1"}, {"--bogus", "-x", "stray", "-w"});
    EXPECT_EQ(Occurrences(run.output, "unknown option \"--bogus\" ignored"), 1u) << run.output;
    EXPECT_EQ(Occurrences(run.output, "unknown option \"-x\" ignored"), 1u) << run.output;
    EXPECT_EQ(Occurrences(run.output, "argument \"stray\" ignored"), 1u) << run.output;
    EXPECT_TRUE(run.Has("startup: owner settings")) << run.output;
}

// The player's saved files as the game meets them: a damaged account file is reported with its
// path and kept beside a new account, and the game plays on; a key-binding file that cannot be
// read is reported and left as it was.
TEST_F(Game, DamagedAccountAndUnreadableBindingsAreReportedAndKept) {
    const fs::path account = home_ / "gravnor" / "accounts" / "player";
    const fs::path bindings = account / "storage" / "gravnor%2Finput.config";
    fs::create_directories(account / "storage");
    std::ofstream(account / "account.txt") << "not an account\n";
    {
        std::ofstream out(bindings, std::ios::binary);
        out.seekp((int64_t{4} << 30) + 239);
        out.put('x');
    }
    const GameRun run = Run({"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=240"}, {"-d", "data"});
    EXPECT_NE(run.output.find((account / "account.txt").string() + " is damaged"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kept as " + (account / "account.txt.damaged").string()), std::string::npos)
        << run.output;
    std::ifstream kept(account / "account.txt.damaged");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not an account\n");
    if (DeviceMissing(run)) GTEST_SKIP() << "no graphics device in this build";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, bindings.string() + " cannot be read"), 1u) << run.output;
    EXPECT_EQ(fs::file_size(bindings), (uintmax_t{4} << 30) + 240);
}

}  // namespace
