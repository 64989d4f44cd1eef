-- Fighter 00, Aro: middle build, middle speed. Fire orb (down, down-forward, forward + punch),
-- charged rushing shoulder (back held, then forward + punch), a rising barrage super.
FIGHTER = {
    width = 34, push_width = 28, height = 236, reach = 100,
    walk = 4.0, back = 3.2, dash = 12, jump = 17, gravity = 0.9, jump_forward = 5,
    frames = {
        lp = { 3, 3, 7 }, hp = { 6, 4, 14 }, lk = { 4, 3, 9 }, hk = { 8, 4, 16 },
        clp = { 3, 3, 7 }, clk = { 4, 3, 10 }, sweep = { 7, 4, 20 }, chp = { 5, 6, 16 },
        jp = { 4, 8, 1 }, jk = { 5, 10, 1 }, throw = { 3, 3, 18 },
    },
}

local F = FIGHTER

Build(function()
    -- The fire orb and the super's aura: objects of this bank that the body creates.
    Action("orb", CATEGORY.special, false, {
        { 80, image = "orb", vx = Move(8), vy = STOP, hit = { RECT.missile, 0, 0, 22, 22 } },
    })
    Action("aura", CATEGORY.other, false, {
        { 24, image = "aura", enter = function(self)
            self:SetVariable(0, Drive(100, -4, 0, 100))
            self:SetVariable(2, Drive(60, 4, 60, 160))
            self:SetVariable(3, Drive(60, 4, 60, 160))
        end },
    })
    Normals()
    local specials = Join(GROUND, GROUND_NORMALS, CROUCH, CROUCH_NORMALS)
    Attack{ "fireball", event = "必殺技1", from = specials, stance = "stand", category = CATEGORY.special, steps = {
        { 9, image = "shot_1", vx = STOP, sound = "v_special" },
        { 4, image = "shot_2", sound = "se_fireball", enter = function(self)
            self:CreateEffect(0, ACTION.orb, F.reach * 0.9, F.height * 0.7, 0, false, false, 1, COMMON_FX.spark_small)
        end },
        { 22, image = "shot_2" },
        { 6, image = "idle_in1" },
    } }
    Attack{ "rush", event = "必殺技2", from = specials, stance = "stand", category = CATEGORY.special, steps = {
        { 6, image = "rush", vx = STOP, sound = "v_special" },
        { 18, image = "rush", vx = Move(14, 0, 0.94), hit = { RECT.special, F.reach * 0.45, F.height * 0.6, 30, 40 },
          enter = function(self) self:CreateEffect(1, COMMON_FX.dust, -20, 0) end },
        { 12, image = "idle_in1", vx = STOP },
    } }
    local super = Join(specials, { "fireball", "rush" })
    local barrage = {
        { 26, image = "power", vx = STOP, vy = STOP, sound = "v_super", enter = function(self)
            self:Opt_04(26)
            self:Opt_15(70)
            self:Opt_22(26)
            self:CreateEffect(0, ACTION.aura, 0, F.height * 0.5)
        end },
    }
    for i = 1, 4 do
        barrage[#barrage + 1] = { 5, image = i % 2 == 1 and "lp_2" or "hp_2", vx = Move(3),
            hit = { RECT.super, F.reach, F.height * 0.7, 30, 20 }, sound = "se_swing_heavy",
            enter = function(self) self:Opt_00() self:Opt_44(6) end }
    end
    barrage[#barrage + 1] = { 12, image = "upper_2", vx = STOP, hit = { RECT.super, F.reach * 0.6, F.height, 30, 40 },
        sound = "v_super_finish", enter = function(self)
            self:Opt_00()
            self:Opt_45(20)
            self:Opt_47(24)
            self:CreateEffect(1, COMMON_FX.spark_large, F.reach * 0.6, F.height)
        end }
    barrage[#barrage + 1] = { 16, image = "idle_in1" }
    Attack{ "super", event = "超必殺技", from = super, stance = "stand", category = CATEGORY.special, steps = barrage }
end)
