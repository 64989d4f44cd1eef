// The world of the script host's start-up tests: the process-wide renderer on the fake scene
// device, data files served from memory, IO jobs run on the test's own thread, and the debug log
// captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"

namespace script_test {

class ScriptWorld : public ::testing::Test {
protected:
    void SetUp() override {
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogStartup | vorlin::kLogScriptError);
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        application::Renderer::Instance().SetDevice(std::move(front));
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        application::FileContentsCache::Instance().SetFileOpener(opener_);
        testing::internal::CaptureStderr();
        application::RegisterGenericSceneNodes();  // the program's static initialisers do this
    }
    void TearDown() override {
        RunJobs();
        application::Renderer::Instance().Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        testing::internal::GetCapturedStderr();
    }

    static void RunJobs() { gravnor_test::RunQueuedJobs(); }
    // Runs the loads, then one frame.
    static void Frames(int count) { gravnor_test::RunFrames(count); }
    // The log written since the last call.
    std::string TakeLog() {
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }

    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

}  // namespace script_test
