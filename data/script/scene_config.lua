-- The demo's scene configuration: render targets, draw methods, shader parameter blocks and
-- scenes. Blend factor ids: 0 one, 1 zero, 3 source alpha, 5 inverse source alpha.

SceneConfig.DeclRenderTarget{
    screen_copy = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 1)},
}

SceneConfig.DeclDrawMethod{
    fade_pane = {vdecl = "p2", vsh = "fade_pane", psh = "fade_pane", blend_cs = 3, blend_cd = 5},
    disp_test_mode = {vdecl = "p2n4", vsh = "disp_test_mode", psh = "disp_test_mode"},
    rt_copy_screen = {vdecl = "p2", vsh = "rt_copy", psh = "rt_copy", rt = "screen_copy"},
    sprite = {vdecl = "p2t2", vsh = "sprite", psh = "sprite", blend_cs = 3, blend_cd = 5},
    title = {vdecl = "p2", vsh = "rt_copy", psh = "title"},
}

-- The blocks the battle camera and the background colours write (no battle in the demo yet).
SceneConfig.battle_projection_fighter = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_bg = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_zoom = SceneConfig.NewShaderMatrix()
SceneConfig.battle_ccmode_capture_delta = SceneConfig.NewShaderFloat4(0, 0, 0, 0)
SceneConfig.battle_bg_colorize = SceneConfig.NewShaderMatrix()
SceneConfig.battle_fg_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.battle_front_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.title_colour = SceneConfig.NewShaderFloat4(1, 1, 1, 1)

-- Always present: the fade pane over everything else.
SceneConfig.basic_scene = SceneConfig.DeclScene{
    resident = true,
    SceneConfig.FadePaneNode,
}

-- The title screen: one full-screen pass painting the title picture under the fade pane.
SceneConfig.title_scene = SceneConfig.DeclScene{
    SceneConfig.RTCopyNode{method = "title", src = "screen_copy", psparam = {"title_colour"}, priority = -1},
}

-- The display test screens of the test mode.
SceneConfig.test_mode_scene = SceneConfig.DeclScene{
    SceneConfig.TestModeNode{test_kind = 0},
}
SceneConfig.test_grid_scene = SceneConfig.DeclScene{
    SceneConfig.TestModeNode{test_kind = 1},
}

-- The battle: both fighters, their effects and shadows (declared where the program registered the
-- battle node's type; tools that read this file without the fighters go without it).
if rawget(SceneConfig, "BattlerNode") ~= nil then
    SceneConfig.battle_scene = SceneConfig.DeclScene{
        SceneConfig.BattlerNode,
    }
end
