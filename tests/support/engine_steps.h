// Stepping the engine in a test on the test's own thread: the IO jobs queued so far run here, and
// frames run through the renderer's own frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "wait_until.h"

namespace gravnor_test {

// Runs every queued IO job, including those the jobs queue.
inline void RunQueuedJobs() {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
}

// Runs the loads, then one frame, `count` times.
inline void RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
        RunQueuedJobs();
        application::Renderer::Instance().RenderFrame();
    }
}

// Renders frames until `done` holds: for what a worker thread brings about while the frames run
// the calls it posts. Only a stuck wait ends it, naming `what` and what `seen` says (wait_until.h).
inline bool FramesUntil(std::string_view what, const std::function<bool()>& done,
                        const std::function<std::string()>& seen = {}) {
    return WaitUntil(
        what, done,
        [] {
            application::Renderer::Instance().RenderFrame();
            std::this_thread::yield();
        },
        seen);
}

}  // namespace gravnor_test
