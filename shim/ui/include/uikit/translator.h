// The kit's translator (loader slot 3): asked for every text the kit lays out, it may answer a
// replacement for the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uikit/base.h"

namespace uikit {

class Translator : public Object {
public:
    // Capability bit: texts that scripts set are translated too, not only the movies' own.
    static constexpr uint32_t kTranslateScriptTexts = 0x4;

    virtual uint32_t caps() const { return 0; }
    // Writes the replacement of the text into `out` and answers true, or answers false to keep
    // the text as it is. Called on the thread that lays the text out.
    virtual bool translate(std::u16string& out, std::u16string_view key) = 0;
};

}  // namespace uikit
