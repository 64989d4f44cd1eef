// The movie checker as the build runs it: exit 0 for good movies and for none, else one
// `path:line: message` line per bad file on standard error and exit 1, never a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

struct GfxcheckRun {
    int exit_code;
    std::string output;
};

GfxcheckRun RunGfxcheck(const std::vector<std::string>& files) {
    std::vector<std::string> arguments{"gfxcheck"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const gravnor_test::ChildRun run =
        gravnor_test::RunChild(GFXCHECK_PROGRAM, arguments, {}, fs::temp_directory_path(),
                               /*timeoutMs=*/60000);
    EXPECT_FALSE(run.hung);
    return {run.exitCode, run.output};
}

TEST(GfxcheckTool, AnswersExitCodeAndOneLinePerBadFile) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("gfxcheck_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string good = (folder / "good.gfx").string(), bad = (folder / "bad.gfx").string(),
                      missing = (folder / "missing.gfx").string();
    std::ofstream(good) << "gfx 1\nstage 64 64\nroot\nrect a 0 0 8 8 fill #FF0000\nend\nscript\nx = 1\n";
    std::ofstream(bad) << "gfx 1\nstage 64 64\nscript\n\nif x then\n";

    EXPECT_EQ(RunGfxcheck({}).exit_code, 0);
    const GfxcheckRun ok = RunGfxcheck({good});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.output, "");
    const GfxcheckRun failed = RunGfxcheck({good, bad, missing});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.output,
              bad + ":6: 'end' expected (to close 'if' at line 5) near '<eof>'\n" + missing + ":0: cannot read\n");
    fs::remove_all(folder);
}

}  // namespace
