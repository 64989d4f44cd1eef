-- Fighter 01, Brakka: broad and heavy, slow to walk and to strike, long reach. Ground shock wave
-- (down, down-back, back + punch), charged jumping uppercut (down held, then up + punch), a quake
-- super (down, down-back, back twice + punch).
FIGHTER = {
    width = 48, push_width = 40, height = 232, reach = 108,
    walk = 2.8, back = 2.2, dash = 9, jump = 15, gravity = 0.85, jump_forward = 4,
    frames = {
        lp = { 5, 4, 10 }, hp = { 9, 5, 18 }, lk = { 6, 4, 12 }, hk = { 11, 5, 20 },
        clp = { 5, 4, 10 }, clk = { 6, 4, 13 }, sweep = { 9, 5, 24 }, chp = { 7, 7, 18 },
        jp = { 5, 9, 1 }, jk = { 6, 10, 1 }, throw = { 4, 4, 20 },
    },
}

local F = FIGHTER

Build(function()
    -- The shock wave, rolling along the ground.
    Action("wave", CATEGORY.special, false, {
        { 70, image = "wave", vx = Move(6), vy = STOP, hit = { RECT.missile, 0, 0, 30, 30 },
          enter = function(self) self:SetVariable(3, Drive(60, 2, 60, 110)) end },
    })
    Action("aura", CATEGORY.other, false, {
        { 30, image = "aura", enter = function(self) self:SetVariable(0, Drive(100, -3, 0, 100)) end },
    })
    Normals()
    local specials = Join(GROUND, GROUND_NORMALS, CROUCH, CROUCH_NORMALS)
    Attack{ "quake", event = "必殺技1", from = specials, stance = "stand", category = CATEGORY.special, steps = {
        { 12, image = "hp_1", vx = STOP, sound = "v_special" },
        { 4, image = "sweep_2", sound = "se_quake", enter = function(self)
            self:Opt_45(12)
            self:CreateEffect(0, ACTION.wave, F.reach * 0.8, 30, 0, false, false, 1, COMMON_FX.dust)
        end },
        { 24, image = "sweep_2" },
        { 8, image = "crouch_in1" },
    } }
    Attack{ "rising", event = "必殺技2", from = specials, stance = "air", category = CATEGORY.special, steps = {
        { 5, image = "upper_1", vx = STOP, vy = STOP, sound = "v_special" },
        { 10, image = "upper_2", vx = Move(2), vy = Move(14, -0.9), hit = { RECT.special, F.reach * 0.5, F.height * 0.95, 30, 40 },
          stance = "air" },
        { 1, image = "jump_down", stance = "air" },
    }, loop = 3 }
    local super = Join(specials, { "quake" })
    Attack{ "super", event = "超必殺技", from = super, stance = "stand", category = CATEGORY.special, steps = {
        { 30, image = "power", vx = STOP, vy = STOP, sound = "v_super", enter = function(self)
            self:Opt_04(30)
            self:Opt_16(80)
            self:Opt_37(30)
            self:CreateEffect(0, ACTION.aura, 0, F.height * 0.5)
        end },
        { 10, image = "hp_1" },
        { 6, image = "sweep_2", sound = "se_quake", hit = { RECT.super, F.reach * 0.8, 30, 60, 30 }, enter = function(self)
            self:Opt_09(40)
            self:Opt_66(20)
            self:Opt_47(30)
            for i = 0, 2 do self:CreateEffect(0, ACTION.wave, F.reach * (0.6 + 0.5 * i), 30) end
        end },
        { 30, image = "sweep_2" },
        { 10, image = "crouch_in1" },
    } }
end)
