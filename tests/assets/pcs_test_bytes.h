// Containers in the tests are built as strings; the reader and the tools take byte spans.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "assets/pcs_container.h"

namespace pcs_test {

inline std::span<const uint8_t> Bytes(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

inline application::PcsParseResult Parse(const std::string& bytes) { return application::ParsePcsFile(Bytes(bytes)); }

}  // namespace pcs_test
