-- Background parameters of the demo's stages: the screen capture placement and the fighters'
-- shadows, per setting; CurrentSetting answers the setting in use.

local settings = {
    default = {
        screen_capture = {
            battle = {width = 1280, height = 720, x = 0, y = 0, rotate = 0},
        },
        shadow_thin_rate = 0.5,
        shadow_drop = {
            {6, -6, SceneConfig.Color(0, 0, 0, 0.5)},
        },
    },
}

SceneConfig.BGParams = {
    current = "default",
    CurrentSetting = function()
        return settings[SceneConfig.BGParams.current]
    end,
}
