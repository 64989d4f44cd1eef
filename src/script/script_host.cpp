#include "script/script_host.h"

#include "sound/wwise_integrator.h"

namespace application {

constinit vorlin::VrRefCountablePtr<LuaState> MainLuaState;
std::unique_ptr<WwiseGameObject> ScriptSoundObject;
constinit uint32_t ScriptFrameCounter = 0;
constinit bool InputDeviceError = false;

}  // namespace application
