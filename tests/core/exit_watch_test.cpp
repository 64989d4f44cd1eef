// The exit path: exit() called mid-run on the main thread, the render thread or an IO thread runs
// the installed exit shutdown on that thread before any static object is destroyed. The shutdown
// holds the main thread when another thread exits, ends the render thread (joined unless it is
// the caller) and the IO thread (not waited for when it is the caller) and deletes the device.
#include "core/exit_watch.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "fake_platform_device.h"

namespace {

using application::IOJobBase;
using application::IOJobQueue;
using application::IOThread;
using application::Renderer;
using application::RendererHook;

constexpr int kExitCode = 5;
constexpr int kExitFrame = 3;

enum class ExitOn { kMainThread, kRenderThread, kIOThread };

// What the exit shutdown reaches: the run's renderer, queue and IO thread, made fresh in the
// child process of each case and never destroyed (exit() does not unwind).
struct Run {
    Renderer renderer;
    IOJobQueue queue;
    std::unique_ptr<IOThread> ioThread = std::make_unique<IOThread>(queue);
    std::atomic<bool> shuttingDown{false};
};
Run* g_run = nullptr;

// The application's order, written to standard error step by step.
void TracedShutdown() {
    Run& run = *g_run;
    run.renderer.HoldMainThreadForExit();
    run.shuttingDown = true;
    std::fprintf(stderr, "[held]");
    std::fprintf(stderr, "[render thread %d]", run.renderer.StopRenderThread());
    run.queue.Stop();
    if (run.ioThread.get() != vorlin::VrThread::Current()) run.ioThread->Join();
    std::fprintf(stderr, "[io thread]");
    run.renderer.Shutdown().reset();
    std::fprintf(stderr, "[device]\n");
}

// Calls exit() when the chosen thread reaches the exit frame.
class ExitingHook final : public RendererHook {
public:
    ExitingHook(ExitOn where, uint32_t list) : where_(where), list_(list) {}
    void OnRendererEvent(uint32_t event) override {
        if (g_run->shuttingDown) {
            // A main-loop pass now means the main thread was not held; the render thread runs its
            // frames until the shutdown stops it.
            if (event == application::kMainLoopPass && !saidUnheld_) {
                std::fprintf(stderr, "[a pass after the hold]");
                saidUnheld_ = true;
            }
            return;
        }
        if (event != list_ || ++frames_ != kExitFrame) return;
        if (where_ == ExitOn::kIOThread) {
            struct ExitingJob final : IOJobBase {
                void Run() override { std::exit(kExitCode); }
            };
            g_run->queue.Enqueue(std::make_unique<ExitingJob>());
        } else {
            std::exit(kExitCode);
        }
    }

private:
    ExitOn where_;
    uint32_t list_;
    int frames_ = 0;
    bool saidUnheld_ = false;
};

struct Case {
    const char* what;
    ExitOn where;
    uint32_t list;
    const char* renderThread;  // what StopRenderThread answers
};

// The child process: a run on the fake device that one of its threads ends with exit().
[[noreturn]] void RunUntilExit(const Case& c) {
    g_run = new Run;
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    g_run->renderer.SetDevice(std::move(front));
    ExitingHook hook(c.where, c.list);
    g_run->renderer.AttachHook(hook, c.list);
    if (c.list != application::kMainLoopPass) g_run->renderer.AttachHook(hook, application::kMainLoopPass);
    g_run->ioThread->Start();
    application::SetExitShutdown(&TracedShutdown);
    const application::ExitWatch watch;
    g_run->renderer.RunMainLoop();
    std::_Exit(9);  // the loop never ends by itself
}

TEST(ExitPath, AnExitOnAnyThreadRunsTheShutdownInOrderBeforeTheStaticsGo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::array<Case, 3> cases = {{
        {"main thread", ExitOn::kMainThread, application::kMainLoopPass, "0"},
        {"render thread", ExitOn::kRenderThread, application::kFrameBegin, "-1"},
        {"io thread", ExitOn::kIOThread, application::kFrameBegin, "0"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string trace =
            "^\\[held\\]\\[render thread " + std::string(c.renderThread) + "\\]\\[io thread\\]\\[device\\]\n$";
        EXPECT_EXIT(RunUntilExit(c), ::testing::ExitedWithCode(kExitCode), trace);
    }
}

// A thread that leaves its watched stretch, and then ends, runs nothing.
TEST(ExitPath, AThreadThatEndsNormallyRunsNoShutdown) {
    static std::atomic<int> shutdowns{0};
    application::SetExitShutdown([] { ++shutdowns; });
    std::thread([] { const application::ExitWatch watch; }).join();
    application::SetExitShutdown(nullptr);
    EXPECT_EQ(shutdowns, 0);
}

}  // namespace
