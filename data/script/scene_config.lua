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

-- Fighters, their projectiles and the shared effects: palettised and full-colour bodies, the
-- special passes of the fighter draw set-up, and the light (additive) and solid effect methods.
SceneConfig.DeclDrawMethod{
    fighter_in_battle = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_in_battle", blend_cs = 3, blend_cd = 5},
    fighter_full_color = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_full_color", blend_cs = 3, blend_cd = 5},
    fighter_ccmode_base = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_ccmode_base", blend_cs = 3, blend_cd = 5},
    fighter_ccmode_alter = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_ccmode_alter", blend_cs = 3, blend_cd = 0},
    fighter_redskin = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_redskin", blend_cs = 3, blend_cd = 5},
    fighter_fire_damage = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_fire_damage", blend_cs = 3, blend_cd = 5},
    fighter_darksmoke_clut = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_darksmoke_clut", blend_cs = 3, blend_cd = 5},
    fx_light0_na = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na", blend_cs = 3, blend_cd = 0},
    fx_solid0_na = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na", blend_cs = 3, blend_cd = 5},
    fx_light0_na_modify_hsv = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na_modify_hsv", blend_cs = 3, blend_cd = 0},
    fx_solid0_na_modify_hsv = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na_modify_hsv", blend_cs = 3, blend_cd = 5},
    fx_light0_dark = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_dark", blend_cs = 3, blend_cd = 5},
    fx_solid0_dark = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_dark", blend_cs = 3, blend_cd = 5},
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
-- The battle lights of the fighters: white diffuse, no ambient or specular light.
SceneConfig.battle_light_color_diffuse = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.battle_light_color_ambient = SceneConfig.NewShaderFloat4(0, 0, 0, 0)
SceneConfig.battle_light_color_specular = SceneConfig.NewShaderFloat4(0, 0, 0, 0)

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
