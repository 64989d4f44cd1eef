#include "script/script_host.h"

namespace application {

constinit vorlin::VrRefCountablePtr<LuaState> MainLuaState;
constinit uint32_t ScriptFrameCounter = 0;
constinit bool InputDeviceError = false;

}  // namespace application
