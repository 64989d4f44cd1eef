// The road a data file's bytes take in the game, for tests: the sound kit's stream manager with the
// game's device settings, its low-level IO reading a folder of the test's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "snd/snd.h"
#include "snd/stream.h"
#include "sound/wwise_low_level_io.h"

namespace assets_test {

class DataDevice {
public:
    // Starts the stream manager and the game's device on the folder.
    void Start(const std::filesystem::path& folder) {
        if (!snd::memory_started()) {
            ASSERT_EQ(snd::memory_start(20), snd::Result::ok);
        }
        ASSERT_EQ(snd::create_stream_manager(snd::default_stream_manager_settings()), snd::Result::ok);
        io_.SetBaseFolder(folder.string());
        ASSERT_TRUE(application::StartDevice(io_, application::MakeDeviceSettings()));
    }
    // Stops the device and the stream manager.
    void Stop() {
        application::StopDevice(io_);
        snd::destroy_stream_manager();
    }

private:
    application::WwiseLowLevelIO io_;
};

}  // namespace assets_test
