-- Fighter 02, Siv: tall, slim and fast, the longest reach and the quickest strikes, light on
-- damage. Spinning star (down, down-forward, forward + kick), held flip kick (down held, then up
-- + kick), a star storm super (down, down-forward, forward twice + kick).
FIGHTER = {
    width = 28, push_width = 24, height = 240, reach = 122,
    walk = 4.8, back = 4.0, dash = 15, jump = 18, gravity = 0.95, jump_forward = 6,
    frames = {
        lp = { 2, 3, 6 }, hp = { 5, 3, 12 }, lk = { 3, 3, 8 }, hk = { 6, 4, 14 },
        clp = { 2, 3, 6 }, clk = { 3, 3, 9 }, sweep = { 6, 4, 18 }, chp = { 4, 5, 14 },
        jp = { 3, 8, 1 }, jk = { 4, 10, 1 }, throw = { 3, 3, 16 },
    },
}

local F = FIGHTER

Build(function()
    -- The spinning star.
    Action("star", CATEGORY.special, false, {
        { 60, image = "star", vx = Move(11), vy = STOP, hit = { RECT.missile, 0, 0, 18, 18 },
          enter = function(self) self:SetVariable(1, Drive(0, 30, -1000000, 1000000)) end },
    })
    Action("aura", CATEGORY.other, false, {
        { 20, image = "aura", enter = function(self) self:SetVariable(0, Drive(100, -5, 0, 100)) end },
    })
    Normals()
    local specials = Join(GROUND, GROUND_NORMALS, CROUCH, CROUCH_NORMALS)
    Attack{ "starshot", event = "必殺技1", from = specials, stance = "stand", category = CATEGORY.special, steps = {
        { 6, image = "shot_1", vx = STOP, sound = "v_special" },
        { 3, image = "lp_2", sound = "se_star", enter = function(self)
            self:CreateEffect(0, ACTION.star, F.reach * 0.9, F.height * 0.72, 0, false, false, 1, COMMON_FX.spark_small)
        end },
        { 16, image = "lp_2" },
        { 5, image = "idle_in1" },
    } }
    Attack{ "flipkick", event = "必殺技2", from = specials, stance = "air", category = CATEGORY.special, steps = {
        { 3, image = "crouch_in2", vx = STOP, vy = STOP, sound = "v_special" },
        { 8, image = "flip_1", vx = Move(1), vy = Move(16, -1.0), hit = { RECT.special, F.reach * 0.5, F.height * 0.8, 34, 40 },
          stance = "air" },
        { 10, image = "flip_2", hit = { RECT.special, 0, F.height * 0.9, 40, 40 }, stance = "air" },
        { 1, image = "jump_down", stance = "air" },
    }, loop = 4 }
    local super = Join(specials, { "starshot" })
    Attack{ "super", event = "超必殺技", from = super, stance = "stand", category = CATEGORY.special, steps = {
        { 20, image = "power", vx = STOP, vy = STOP, sound = "v_super", enter = function(self)
            self:Opt_04(20)
            self:Opt_65(60)
            self:Opt_26(20)
            self:CreateEffect(0, ACTION.aura, 0, F.height * 0.5)
        end },
        { 4, image = "shot_1" },
        { 24, image = "lp_2", sound = "se_star", hit = { RECT.super, F.reach * 0.9, F.height * 0.72, 30, 16 }, enter = function(self)
            self:Opt_47(20)
            for i = 1, 3 do
                local lane = self:RandomSelect(1, 1, 1) - 1
                self:CreateEffect(0, ACTION.star, F.reach * (0.6 + 0.3 * i), F.height * (0.3 + 0.2 * lane))
            end
        end },
        { 8, image = "idle_in1" },
    } }
end)
