// The process-wide background colour effects.
#include "battle/battle_bg_color_manager.h"

#include <utility>

namespace application {

// Keeps one shared instance, built on the first call, whose three shader parameter handles are set
// together by BindShaderConstants.
BattleBGColorManager& BattleBGColorManager::Instance() {
    static BattleBGColorManager instance;
    return instance;
}

// Each call overwrites all three handles, so a caller changing one must pass the other two again.
void BattleBGColorManager::BindShaderConstants(ShaderParamPtr colorize, ShaderParamPtr fgColormul,
                                               ShaderParamPtr frontColormul) {
    colorize_ = std::move(colorize);
    fgColormul_ = std::move(fgColormul);
    frontColormul_ = std::move(frontColormul);
}

}  // namespace application
