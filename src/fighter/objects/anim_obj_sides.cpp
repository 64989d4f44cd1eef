// The slot of the battle's sides as animation objects ask for them.
#include "fighter/objects/anim_obj_sides.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<AnimObjSides> installedSides;

}  // namespace

AnimObjSides& AnimObjSides::Instance() { return installedSides.Get(); }

void AnimObjSides::Install(AnimObjSides* sides) { installedSides.Install(sides); }

}  // namespace application
