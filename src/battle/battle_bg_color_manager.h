// The background colour effects as the script host reaches them: the shader blocks they write.
// The effects themselves (blackout, grey, red monochrome, red flash) come with the battle rules.
#pragma once

#include "scene/shader_param.h"

namespace application {

class BattleBGColorManager {
public:
    static BattleBGColorManager& Instance();

    // Binds the background's colour matrix and the two colour multipliers, and ends any effect.
    void BindShaderConstants(ShaderParamPtr colorize, ShaderParamPtr fgColormul, ShaderParamPtr frontColormul);

    const ShaderParamPtr& Colorize() const { return colorize_; }
    const ShaderParamPtr& FgColormul() const { return fgColormul_; }
    const ShaderParamPtr& FrontColormul() const { return frontColormul_; }

private:
    BattleBGColorManager() = default;

    ShaderParamPtr colorize_;
    ShaderParamPtr fgColormul_;
    ShaderParamPtr frontColormul_;
};

}  // namespace application
