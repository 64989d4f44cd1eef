// The kit's text conversions, on the foundation's UTF-8 reader and writer.
#include "base/utf8.h"
#include "uikit/base.h"

namespace uikit {

std::u16string utf8_to_utf16(std::string_view text) { return vorlin::Utf8ToUtf16(text); }

std::string utf16_to_utf8(std::u16string_view text) { return vorlin::Utf16ToUtf8(text); }

}  // namespace uikit
