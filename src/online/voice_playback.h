// Playback of received voice chat. The main loop closes it after it ends; until voice chat is
// built there is nothing to close.
#pragma once

namespace application {

class VoicePlayback {
public:
    static void Close() {}
};

}  // namespace application
