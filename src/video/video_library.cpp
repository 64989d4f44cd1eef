#include "video/video_library.h"

namespace application {

const LuaLibEntry kVideoLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
