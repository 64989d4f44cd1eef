// The key bindings' file store as the game installs it before its first frame (the saved-file
// policy over the account's file store), for tests of key bindings that read and write their file:
// installed on the settings while it lives, the neutral store (no file) after.
#pragma once

#include "core/controller_settings.h"
#include "save/saved_file_policy.h"

namespace gravnor_test {

class GameKeyBindingFiles {
public:
    explicit GameKeyBindingFiles(application::ControllerSettings& settings) : settings_(settings) {
        settings_.SetFileStore(&files_);
    }
    ~GameKeyBindingFiles() { settings_.SetFileStore(nullptr); }
    GameKeyBindingFiles(const GameKeyBindingFiles&) = delete;
    GameKeyBindingFiles& operator=(const GameKeyBindingFiles&) = delete;

    application::SavedFilePolicy& Files() { return files_; }

private:
    application::ControllerSettings& settings_;
    application::SavedFilePolicy files_{application::ControllerSettings::kFileDescription};
};

}  // namespace gravnor_test
