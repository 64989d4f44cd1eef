// The slot of the battle's sides as animation objects ask for them.
#include "fighter/objects/anim_obj_sides.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<AnimObjSides> installedSides;

}  // namespace

vorlin::InstallSlot<AnimObjSides>& AnimObjSides::Slot() { return installedSides; }

}  // namespace application
