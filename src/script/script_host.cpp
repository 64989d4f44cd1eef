// The script host's process-wide values: the Lua universe, the script sound object and the main
// frame count.
#include "script/script_host.h"

namespace application {

constinit vorlin::VrRefCountablePtr<LuaState> MainLuaState;
constinit snd::ObjectId ScriptSoundObjectId = 0;
constinit uint32_t ScriptFrameCounter = 0;
constinit bool InputDeviceError = false;

}  // namespace application
