// The video player's script library, empty until the video player provides its functions.
#include "video/video_library.h"

namespace application {

const LuaLibEntry kVideoLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
