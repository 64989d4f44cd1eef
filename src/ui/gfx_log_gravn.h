// The UI kit's log state: the kit's messages, less the noise its movies make as a matter of
// course, go to the engine's debug log under the movie category; load errors and movie script
// errors reach standard error as the game's own script errors do.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "uikit/file.h"

namespace application {

class GFxLogGravn final : public uikit::Log {
public:
    // Room for one formatted message, its terminating NUL included; longer messages are cut.
    static constexpr size_t kMessageCapacity = 2048;

    // Formats the message and writes it to the debug log unless the filter drops it. Any thread.
    void message(uint32_t type, const char* format, va_list args) override;
};

}  // namespace application
