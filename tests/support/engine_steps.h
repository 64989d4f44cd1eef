// Stepping the engine in a test on the test's own thread: the IO jobs queued so far run here, and
// frames run through the renderer's own frame.
#pragma once

#include "core/io_job_queue.h"
#include "core/renderer.h"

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

}  // namespace gravnor_test
