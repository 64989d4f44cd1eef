// The demo's source folder (its Lua and manifests), as the content tools read it.
#pragma once

#include <filesystem>

namespace gravnor_test {

inline const std::filesystem::path kDemoSources = DEMO_DATA_DIR;

}  // namespace gravnor_test
