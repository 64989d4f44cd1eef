-- The demo's scene configuration: render targets, draw methods, shader parameter blocks and
-- scenes. Blend factor ids: 0 one, 1 zero, 3 source alpha, 5 inverse source alpha.

SceneConfig.DeclRenderTarget{
    screen_copy = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 1)},
    -- The stage background's groups and the battle picture that stage screens show.
    battle_bg = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 1)},
    battle_fg = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 0)},
    battle_capture = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 1)},
}

SceneConfig.DeclDrawMethod{
    fade_pane = {vdecl = "p2", vsh = "fade_pane", psh = "fade_pane", blend_cs = 3, blend_cd = 5},
    disp_test_mode = {vdecl = "p2n4", vsh = "disp_test_mode", psh = "disp_test_mode"},
    disp_collision = {vdecl = "p4", vsh = "disp_collision", psh = "disp_collision"},
    rt_copy_screen = {vdecl = "p2", vsh = "rt_copy", psh = "rt_copy", rt = "screen_copy"},
    sprite = {vdecl = "p2t2", vsh = "sprite", psh = "sprite", blend_cs = 3, blend_cd = 5},
    title = {vdecl = "p2", vsh = "rt_copy", psh = "title"},
}

-- The stage background. Panels and objects draw into battle_bg; the foreground group's are
-- re-targeted to battle_fg. Their vertices are the sprite vertices of .pcs containers (a position
-- and two byte quadruples of texture place). More blend factor ids: 2 source colour; blend op 2
-- reverse subtract. The "over" methods add their coverage to the target's alpha and the others
-- keep it, so the foreground target lies over the picture where something was drawn; the
-- background target is copied opaque.
local stageBlends = {
    over = {blend_cs = 3, blend_cd = 5, blend_as = 0, blend_ad = 5},
    add = {blend_cs = 3, blend_cd = 0, blend_as = 1, blend_ad = 0},
    sub = {blend_cs = 3, blend_cd = 0, blendop_c = 2, blend_as = 1, blend_ad = 0},
    mul = {blend_cs = 1, blend_cd = 2, blend_as = 1, blend_ad = 0},
}
local function StageMethod(vsh, psh, blend, rt)
    local method = {vdecl = "p2u4u4", vsh = vsh, psh = psh, rt = rt or "battle_bg"}
    for key, value in pairs(stageBlends[blend]) do method[key] = value end
    return method
end
SceneConfig.DeclDrawMethod{
    bg_panel_blend_layer = StageMethod("bg_panel", "bg_panel", "over"),
    bg_panel_blend_add = StageMethod("bg_panel", "bg_panel", "add"),
    bg_panel_blend_sub = StageMethod("bg_panel", "bg_panel", "sub"),
    bg_panel_blend_mul = StageMethod("bg_panel", "bg_panel_mul", "mul"),
    bg_object_blend_layer = StageMethod("bg_object", "bg_object", "over"),
    bg_object_blend_add = StageMethod("bg_object", "bg_object", "add"),
    bg_object_blend_sub = StageMethod("bg_object", "bg_object", "sub"),
    bg_object_blend_mul = StageMethod("bg_object", "bg_object_mul", "mul"),
    bg_object_blend_layer_modify_hsv = StageMethod("bg_object", "bg_object_hsv", "over"),
    bg_object_blend_add_modify_hsv = StageMethod("bg_object", "bg_object_hsv", "add"),
    bg_object_special_fg_hack = StageMethod("bg_object", "bg_object_special_fg_hack", "over", "battle_fg"),
    bg_battle_screen = {vdecl = "p2t2", vsh = "bg_battle_screen", psh = "bg_battle_screen", rt = "battle_bg"},
    stage_bg_copy = {vdecl = "p2", vsh = "rt_copy", psh = "rt_copy"},
    stage_fg_copy = {vdecl = "p2", vsh = "rt_copy", psh = "rt_copy", blend_cs = 3, blend_cd = 5},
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

-- The videos: one full-screen pass combining the player's three planes into the picture, under
-- the fade pane (declared where the program registered the video node's type).
SceneConfig.DeclDrawMethod{
    video_demo_composite = {vdecl = "p2", vsh = "video_demo_composite", psh = "video_demo_composite"},
}
if rawget(SceneConfig, "VideoNode") then
    SceneConfig.video_scene = SceneConfig.DeclScene{
        SceneConfig.VideoNode{},
    }
end

-- The battle stage: the background root of the stage named by SceneConfig.BattleBG, its
-- background group copied to the screen, and its foreground group over it when it has one. Programs
-- built without the battle subsystem (the scene tests) have no stage node type and no stage scene.
if rawget(SceneConfig, "BgRootNode") then
    SceneConfig.stage_scene = SceneConfig.DeclScene{
        SceneConfig.BgRootNode,
        SceneConfig.RTCopyNode{method = "stage_bg_copy", src = "battle_bg", priority = -2},
        SceneConfig.RTCopyNode{method = "stage_fg_copy", src = "battle_fg", condition = "need_battle_fg", priority = 2},
    }
end

-- The display test screens of the test mode.
SceneConfig.test_mode_scene = SceneConfig.DeclScene{
    SceneConfig.TestModeNode{test_kind = 0},
}
SceneConfig.test_grid_scene = SceneConfig.DeclScene{
    SceneConfig.TestModeNode{test_kind = 1},
}

-- The battle: both fighters, their effects and shadows, and the heads-up display over them on the
-- screen (declared where the program registered the battle node's type; tools that read this file
-- without the fighters go without it, and without the movie node's type the battle has no display).
-- The fighters draw at priority 0, the fade pane's, so the display goes just over them; the scripts
-- end the battle scene before they fade the screen out.
if rawget(SceneConfig, "BattlerNode") ~= nil then
    local nodes = {SceneConfig.BattlerNode}
    if rawget(SceneConfig, "GfxNode") ~= nil then
        nodes[#nodes + 1] = SceneConfig.GfxNode{config = "hud.lua", priority = 1}
    end
    SceneConfig.battle_scene = SceneConfig.DeclScene(nodes)
end

-- The victory scene: each line draws its fighters into a picture of its own, brought to the
-- screen by a shadow pass and a picture pass. Lines are declared back to front, so the winning
-- team (line 0) is drawn last. A backdrop repaints the whole screen under them every frame (the
-- passes blend, and nothing else of the game draws there after a match).
SceneConfig.DeclRenderTarget{
    battle_sfx0 = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 0)},
    battle_lfx1 = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 0)},
    battle_lfx0 = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0, 0, 0, 0)},
}
SceneConfig.DeclDrawMethod{
    fighter_with_clut = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_with_clut", blend_cs = 3, blend_cd = 5},
    fighter_charasele_blend_add = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na", blend_cs = 3, blend_cd = 0},
    fighter_extra_a_cover = {vdecl = "p2u4u4", vsh = "fighter", psh = "fx_na", blend_cs = 3, blend_cd = 5},
    congratulation_shadow_composite = {vdecl = "p2", vsh = "congratulation_shadow", psh = "congratulation_shadow_composite",
                                       blend_cs = 3, blend_cd = 5},
    congratulation_brightness_composite = {vdecl = "p2", vsh = "rt_copy", psh = "congratulation_brightness_composite",
                                           blend_cs = 3, blend_cd = 5},
    congratulation_backdrop = {vdecl = "p2", vsh = "rt_copy", psh = "congratulation_backdrop"},
}
if rawget(SceneConfig, "CongratulationsNode") ~= nil then
    SceneConfig.congratulations_scene = SceneConfig.DeclScene{
        rtlist = {"battle_lfx0", "battle_lfx1", "battle_sfx0"},
        SceneConfig.RTCopyNode{method = "congratulation_backdrop", src = "screen_copy", priority = -16},
        SceneConfig.CongratulationsNode{line = 2},
        SceneConfig.CongratulationsNode{line = 1},
        SceneConfig.CongratulationsNode{line = 0},
    }
end

-- The menu fighter renders: each team-member slot of a side (row 1 and 2, slots 1 to 3) draws
-- its fighter into a "_src" picture (a dark-smoke fighter's smoke into the row's "_darksmoke", or
-- in the colour edit, which renders row 1's slots, into the slot's own),
-- copied with a glowing edge into "_dst", which the select and colour-edit movies show as images.
-- Named targets are drawn in the order of their declaration and the screen last, so each "_src"
-- is drawn before its "_dst" and both before the movie that shows it.
local menuTargets = {}
for row = 1, 2 do
    local prefix = "gfx_ui_dot" .. row
    menuTargets[prefix .. "_darksmoke"] = SceneConfig.RTFeature{w = 380, h = 400, cc = SceneConfig.Color(0, 0, 0, 0)}
    for slot = 1, 3 do
        menuTargets[prefix .. "_" .. slot .. "_src"] = SceneConfig.RTFeature{w = 380, h = 400, cc = SceneConfig.Color(0, 0, 0, 0)}
        menuTargets[prefix .. "_" .. slot .. "_dst"] = SceneConfig.RTFeature{w = 380, h = 400, cc = SceneConfig.Color(0, 0, 0, 0)}
    end
end
for slot = 1, 3 do
    menuTargets["gfx_ui_dot1_" .. slot .. "_darksmoke"] = SceneConfig.RTFeature{w = 380, h = 400, cc = SceneConfig.Color(0, 0, 0, 0)}
end
SceneConfig.DeclRenderTarget(menuTargets)
SceneConfig.DeclDrawMethod{
    fighter_edge = {vdecl = "p2", vsh = "rt_copy", psh = "fighter_edge"},
    fighter_darksmoke_extra_a = {vdecl = "p2u4u4", vsh = "fighter", psh = "fighter_darksmoke_extra_a", blend_cs = 3, blend_cd = 5},
}

-- The character select: side 0's and side 1's first member under the select movie. The scene
-- keeps its targets (the movie may look its pictures up after the first frame drew them).
if rawget(SceneConfig, "GfxCharaSelNode") ~= nil then
    local nodes = {
        rtlist = {"gfx_ui_dot1_darksmoke", "gfx_ui_dot1_1_src", "gfx_ui_dot1_1_dst",
                  "gfx_ui_dot2_darksmoke", "gfx_ui_dot2_1_src", "gfx_ui_dot2_1_dst"},
        SceneConfig.GfxCharaSelNode{pid = 0, member_index = 0, scene = 0},
        SceneConfig.GfxCharaSelNode{pid = 1, member_index = 0, scene = 0},
    }
    if rawget(SceneConfig, "GfxNode") ~= nil then
        -- Under the fade pane, so that the screen fades in and out with it.
        nodes[#nodes + 1] = SceneConfig.GfxNode{config = "chara_select.lua", priority = -1}
    end
    SceneConfig.chara_select_scene = SceneConfig.DeclScene(nodes)
end

-- The colour edit: one fighter in the colour-edit slot (row 1, slot 2) under its movie, which
-- covers the select screen that stays started below it.
if rawget(SceneConfig, "GfxCustomizeNode") ~= nil then
    local nodes = {
        rtlist = {"gfx_ui_dot1_2_darksmoke", "gfx_ui_dot1_2_src", "gfx_ui_dot1_2_dst"},
        SceneConfig.GfxCustomizeNode{scene = 1, anim_fix = 1},
    }
    if rawget(SceneConfig, "GfxNode") ~= nil then
        nodes[#nodes + 1] = SceneConfig.GfxNode{config = "customize.lua", priority = 9}
    end
    SceneConfig.customize_scene = SceneConfig.DeclScene(nodes)
end

-- Menus
-- The title's logo over the title picture, the main menu with its pages and the online room's
-- screen (declared where the program registered the movie node's type; without it the title shows
-- its picture alone and the menu and the room run unseen). All lie under the fade pane and the
-- test pattern; the logo, started after the title picture, is drawn after it, and so is the room
-- over the menu.
if rawget(SceneConfig, "GfxNode") ~= nil then
    SceneConfig.title_logo_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = "title.lua", priority = -1},
    }
    SceneConfig.main_menu_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = "main_menu.lua", priority = -1},
    }
    -- The online room's screen, started over the menu's while the player is in a room.
    SceneConfig.online_room_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = "online_room.lua", priority = -1},
    }
end

-- Training
-- The training: while its root runs the engine knows that training runs (the dummy's settings
-- count only then). It holds the training page's movie, over the battle's heads-up display
-- (priority 1) like it over the fade pane: the script ends both before it fades out (without the
-- movie node's type, the root alone).
do
    local nodes = {}
    if rawget(SceneConfig, "GfxNode") ~= nil then
        nodes[#nodes + 1] = SceneConfig.GfxNode{config = "training.lua", priority = 2}
    end
    SceneConfig.training_scene = SceneConfig.DeclScene(nodes)
end

-- Replay
-- A replay's playback: the line that says how to leave it, over the battle's heads-up display
-- (priority 1) like the training's page: the script ends it before it fades out (declared where
-- the program registered the movie node's type; without it the playback shows no line).
if rawget(SceneConfig, "GfxNode") ~= nil then
    SceneConfig.replay_playback_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = "replay.lua", priority = 2},
    }
end

-- Result
-- The result screen after a match: its movie under the fade pane, and the control table in which
-- the movie says when it shows the whole result (declared where the program registered the movie
-- node's type; without it the result is not shown).
if rawget(SceneConfig, "GfxNode") ~= nil then
    SceneConfig.result_control = {}
    SceneConfig.result_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = "result.lua", priority = -1, control = SceneConfig.result_control},
    }
end
