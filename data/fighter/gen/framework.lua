-- The demo fighters' common body. A fighter's script sets FIGHTER (its sizes and speeds), declares
-- its attacks with Attack{...} and calls Build(); this file makes the bank's globals the engine
-- reads: "actions", "moves", "variables" and "objects" (the body is objects[""], also reachable
-- as objects.body). IMAGE and EVENT come before it, generated from the figure manifest and the
-- event list.

actions, moves, variables, objects = {}, {}, {}, {}
ACTION = {}  -- action name -> number

-- Rectangle kinds: a rectangle's number in the collision table less one. Numbers 1 to 10 are the
-- shared rectangles of the collision table's "common" bank, in this order; 11 and 12 are each
-- fighter bank's own: the strike of its specials and that of its super.
RECT = {
    push = 0,          -- 押しあたり: keeps the bodies apart
    body = 1,          -- where the body can be hit
    guard = 2,         -- 立ちガード
    guard_crouch = 3,  -- 屈みガード
    attack_light = 4,
    attack_heavy = 5,
    attack_low = 6,    -- must be guarded crouching
    throw = 7,
    missile = 8,
    push_down = 9,     -- ダウン中押しあたり
    special = 10,
    super = 11,
}

-- Action categories (the fighter's state kind as the battle rules read it).
CATEGORY = { neutral = 0, attack = 1, guard = 2, special = 3, damage = 4, thrown = 5, down = 6, other = 7 }

-- ---- Moves and property drivers.

local moveIndex = {}

-- A move driver index for SetMoveVx / SetMoveVy: the speed starts at `start` and each frame becomes
-- speed * scale + add.
function Move(start, add, scale)
    add, scale = add or 0, scale or 1
    local key = start .. "," .. add .. "," .. scale
    if not moveIndex[key] then
        moves[#moves + 1] = {
            function(v) return start end,
            function(v) return v * scale + add end,
        }
        moveIndex[key] = #moves
    end
    return moveIndex[key] - 1
end

STOP = Move(0)

local variableIndex = {}

-- A property driver index for SetVariable: the value starts at `start` and moves by `step` a
-- frame, held between `low` and `high`.
function Drive(start, step, low, high)
    local key = start .. "," .. step .. "," .. low .. "," .. high
    if not variableIndex[key] then
        variables[#variables + 1] = {
            function(v) return start end,
            function(v) return math.max(low, math.min(high, v + step)) end,
        }
        variableIndex[key] = #variables
    end
    return variableIndex[key] - 1
end

-- ---- Steps and actions.

local function Image(name)
    local index = IMAGE[name]
    if not index then error("no image named " .. tostring(name), 3) end
    return index
end

-- The body's rectangles in a stance, from FIGHTER's sizes.
function Stance(stance)
    local w, h, pw = FIGHTER.width, FIGHTER.height, FIGHTER.push_width
    if stance == "crouch" then h = h * 0.62 end
    if stance == "air" then return { { RECT.push, 0, h * 0.55, pw, h * 0.3 }, { RECT.body, 0, h * 0.55, w, h * 0.4 } } end
    if stance == "down" then return { { RECT.push_down, 0, 20, h * 0.45, 20 } } end
    return { { RECT.push, 0, h / 2, pw, h / 2 }, { RECT.body, 0, h / 2, w, h / 2 } }
end

-- One engine step from a step table:
--   { FRAMES, image = NAME, stance = "stand" | "crouch" | "air" | "down" | false,
--     hit = { KIND, X, Y, HALF_W, HALF_H }, guard = KIND, vx = MOVE, vy = MOVE, sound = NAME,
--     enter = function(self), every = function(self) }
local function MakeStep(spec, stance)
    local image = spec.image and Image(spec.image)
    local rects = {}
    local body = spec.stance
    if body == nil then body = stance end
    if body then for _, r in ipairs(Stance(body)) do rects[#rects + 1] = r end end
    if spec.guard then
        local h = FIGHTER.height * (spec.guard == RECT.guard_crouch and 0.62 or 1)
        rects[#rects + 1] = { spec.guard, FIGHTER.width, h / 2, FIGHTER.width, h / 2 }
    end
    if spec.hit then rects[#rects + 1] = spec.hit end
    local enter = function(self)
        if spec.vx then self:SetMoveVx(spec.vx) end
        if spec.vy then self:SetMoveVy(spec.vy) end
        if spec.sound then self:CreateSound(spec.sound) end
        if spec.enter then spec.enter(self) end
    end
    local frame = function(self)
        -- Draw type 0 and priority 0; no colour values, since the drawer's colour is added to
        -- the sprite's.
        if image then self:SetImage(image, 0, 0, 1, 1, 0, 0) end
        for i = 1, #rects do
            local r = rects[i]
            self:SetRect(r[1], r[2], r[3], r[4], r[5])
        end
        if spec.every then spec.every(self) end
    end
    return { spec[1] or 1, enter, frame }
end

-- Declares an action: its steps in order; `loop` (a step number) repeats from that step instead
-- of ending. Answers its number.
function Action(name, category, stance, steps, loop)
    local action = { name = name, category = category }
    for i, spec in ipairs(steps) do action[i] = MakeStep(spec, stance) end
    if loop then action[#action + 1] = loop end
    actions[#actions + 1] = action
    ACTION[name] = #actions
    return #actions
end

-- ---- States.

local stateNames, stateDefs = {}, {}

-- Declares a state that plays the action of the same name (or `action`); `stance` sorts its
-- reactions to being hit.
function State(name, stance, action)
    stateDefs[#stateDefs + 1] = { name = name, stance = stance, action = action or name, on = {} }
    stateNames[name] = #stateDefs
end

-- Adds the transitions event name -> state name to each of the states.
function On(states, transitions)
    if type(states) == "string" then states = { states } end
    for _, state in ipairs(states) do
        local def = stateDefs[stateNames[state]]
        if not def then error("no state named " .. tostring(state), 2) end
        for event, target in pairs(transitions) do
            if not EVENT[event] then error("no event named " .. tostring(event), 2) end
            if def.on[event] == nil then def.on[event] = target end
        end
    end
end

GROUND = { "stand", "walk", "back", "turn" }
CROUCH = { "crouch", "crouch_turn" }
AIR = { "jump_up", "jump_fwd", "jump_back" }
GROUND_NORMALS, CROUCH_NORMALS = {}, {}

-- Declares an attack: a state and its action, reached by `event` from the states `from`.
--   { NAME, event = EVENT_NAME, from = STATES, stance = "stand" | "crouch" | "air",
--     category = CATEGORY, after = STATE (the state at the action's end), steps = {...} }
function Attack(attack)
    local name = attack[1]
    Action(name, attack.category or CATEGORY.attack, attack.stance, attack.steps, attack.loop)
    State(name, attack.stance)
    for _, from in ipairs(attack.from) do On(from, { [attack.event] = name }) end
    if attack.stance == "air" then
        On(name, { ["着地"] = "land" })
    else
        On(name, { ["アクション終了"] = attack.after or (attack.stance == "crouch" and "crouch" or "stand") })
    end
    if attack.normal == "stand" then GROUND_NORMALS[#GROUND_NORMALS + 1] = name end
    if attack.normal == "crouch" then CROUCH_NORMALS[#CROUCH_NORMALS + 1] = name end
end

-- All the names of some lists of states.
function Join(...)
    local all = {}
    for _, list in ipairs({ ... }) do for _, name in ipairs(list) do all[#all + 1] = name end end
    return all
end

-- ---- Normals and the throw, from the fighter's reach and frame data.

-- Declares the normals: FIGHTER.frames[name] = { startup, active, recovery } for lp, hp, lk, hk,
-- clp, clk, sweep, chp, jp, jk and throw; attacks reach FIGHTER.reach in front of the body.
function Normals()
    local F, r, h = FIGHTER, FIGHTER.reach, FIGHTER.height
    local LIGHT, HEAVY, LOW = RECT.attack_light, RECT.attack_heavy, RECT.attack_low
    local function Strike(name, event, from, stance, images, hit, extra)
        local t = F.frames[name]
        local strike = { t[2], image = images[2], hit = hit, sound = extra.swing or "se_swing_light" }
        if extra.refresh then strike.enter = function(self) self:Opt_00() end end
        Attack{ name, event = event, from = from, stance = stance, normal = extra.normal, steps = {
            { t[1], image = images[1], vx = stance ~= "air" and (extra.vx or STOP) or nil, sound = extra.voice },
            strike,
            { t[3], image = images[3] or images[1], vx = stance ~= "air" and STOP or nil },
        } }
    end
    Strike("lp", "弱パンチ", GROUND, "stand", { "lp_1", "lp_2" }, { LIGHT, r * 0.95, h * 0.74, 22, 12 }, { normal = "stand" })
    Strike("hp", "強パンチ", GROUND, "stand", { "hp_1", "hp_2", "idle_in1" }, { HEAVY, r * 1.1, h * 0.7, 26, 14 },
        { normal = "stand", vx = Move(F.walk * 0.6), swing = "se_swing_heavy", voice = "v_heavy" })
    Strike("lk", "弱キック", GROUND, "stand", { "lk_1", "lk_2" }, { LIGHT, r * 0.95, h * 0.42, 28, 12 }, { normal = "stand" })
    Strike("hk", "強キック", GROUND, "stand", { "hk_1", "hk_2", "hk_1" }, { HEAVY, r, h * 0.8, 30, 16 },
        { normal = "stand", swing = "se_swing_heavy", voice = "v_heavy" })
    Strike("clp", "弱パンチ", CROUCH, "crouch", { "crouch_in2", "clp" }, { LIGHT, r * 0.9, h * 0.48, 22, 12 }, { normal = "crouch" })
    Strike("clk", "弱キック", CROUCH, "crouch", { "sweep_1", "sweep_2", "sweep_1" }, { LOW, r * 1.05, 14, 30, 12 },
        { normal = "crouch" })
    Strike("sweep", "強キック", CROUCH, "crouch", { "sweep_1", "sweep_2", "sweep_1" }, { LOW, r * 1.15, 16, 36, 14 },
        { normal = "crouch", vx = Move(F.walk * 0.5), swing = "se_swing_heavy", voice = "v_heavy" })
    Strike("chp", "強パンチ", CROUCH, "crouch", { "upper_1", "upper_2", "upper_1" }, { HEAVY, r * 0.6, h * 0.95, 24, 34 },
        { normal = "crouch", swing = "se_swing_heavy" })
    Strike("jp", "弱パンチ", AIR, "air", { "jump_down", "jp" }, { HEAVY, r * 0.75, h * 0.3, 26, 20 }, {})
    On(AIR, { ["強パンチ"] = "jp" })
    Strike("jk", "弱キック", AIR, "air", { "jump_down", "jk" }, { HEAVY, r * 0.85, h * 0.22, 30, 16 }, {})
    On(AIR, { ["強キック"] = "jk" })
    local t = F.frames.throw
    Attack{ "throw", event = "投げ", from = GROUND, stance = "stand", category = CATEGORY.special, steps = {
        { t[1], image = "grab_1", vx = STOP },
        { t[2], image = "grab_1", hit = { RECT.throw, r * 0.7, h * 0.55, 24, 34 } },
        { t[3], image = "idle_in1" },
    } }
    On("throw", { ["投げヒット"] = "throw_hit" })
end

-- ---- The body every fighter shares: moving, guarding, being hit, falling, winning.

local function CommonActions()
    local F = FIGHTER
    Action("stand", CATEGORY.neutral, "stand", {
        { 8, image = "idle_in1", vx = STOP, vy = STOP }, { 8, image = "idle_in2" },
        { 8, image = "idle_out1" }, { 8, image = "idle_out2" },
    }, 1)
    Action("turn", CATEGORY.neutral, "stand",
        { { 2, image = "turn", vx = STOP, enter = function(self) self:Opt_01() end } })
    Action("walk", CATEGORY.neutral, "stand", {
        { 6, image = "walk1", vx = Move(F.walk), vy = STOP }, { 6, image = "walk2" }, { 6, image = "walk3" },
        { 6, image = "walkr1" }, { 6, image = "walkr2" }, { 6, image = "walkr3" },
    }, 1)
    Action("back", CATEGORY.neutral, "stand", {
        { 7, image = "walkr3", vx = Move(-F.back), vy = STOP }, { 7, image = "walkr2" }, { 7, image = "walkr1" },
        { 7, image = "walk3" }, { 7, image = "walk2" }, { 7, image = "walk1" },
    }, 1)
    Action("crouch", CATEGORY.neutral, "crouch", {
        { 3, image = "crouch_in1", vx = STOP }, { 1, image = "crouch_in2" },
    }, 2)
    Action("crouch_turn", CATEGORY.neutral, "crouch",
        { { 2, image = "crouch_in2", vx = STOP, enter = function(self) self:Opt_01() end } })
    -- A jump: crouching to spring on the ground ("_start"), then the flight until the landing.
    local function Jump(name, vx)
        Action(name .. "_start", CATEGORY.neutral, "stand", { { 3, image = "crouch_in1", vx = STOP, vy = STOP } })
        Action(name, CATEGORY.neutral, "air", {
            { 14, image = "jump_up", vx = Move(vx), vy = Move(F.jump, -F.gravity), sound = "se_jump" },
            { 1, image = "jump_down" },
        }, 2)
    end
    Jump("jump_up", 0)
    Jump("jump_fwd", F.jump_forward)
    Jump("jump_back", -F.jump_forward)
    Action("land", CATEGORY.neutral, "stand", {
        { 4, image = "crouch_in1", vx = STOP, vy = STOP, enter = function(self)
            self:Opt_07(0)
            self:CreateEffect(1, FX.dust, 0, 0)
        end },
    })
    Action("dash", CATEGORY.neutral, "stand", {
        { 14, image = "dash", vx = Move(F.dash, 0, 0.9), vy = STOP, sound = "se_dash",
          enter = function(self) self:CreateEffect(1, FX.dust, -30, 0) end },
        { 4, image = "idle_in1", vx = STOP },
    })
    Action("backstep", CATEGORY.neutral, "stand", {
        { 12, image = "backstep", vx = Move(-F.dash * 0.8, 0, 0.88), vy = STOP, sound = "se_dash" },
        { 4, image = "idle_in1", vx = STOP },
    })
    Action("guard", CATEGORY.guard, "stand", { { 1, image = "guard", vx = STOP, guard = RECT.guard } }, 1)
    Action("guard_crouch", CATEGORY.guard, "crouch",
        { { 1, image = "guard_crouch", vx = STOP, guard = RECT.guard_crouch } }, 1)
    Action("guard_hit", CATEGORY.guard, "stand", {
        { 12, image = "guard", vx = STOP, guard = RECT.guard, sound = "se_guard",
          enter = function(self) self:CreateEffect(1, FX.spark_guard, F.width, F.height * 0.7) end },
    })
    Action("guard_crouch_hit", CATEGORY.guard, "crouch", {
        { 12, image = "guard_crouch", vx = STOP, guard = RECT.guard_crouch, sound = "se_guard",
          enter = function(self) self:CreateEffect(1, FX.spark_guard, F.width, F.height * 0.4) end },
    })
    Action("hit_high", CATEGORY.damage, "stand", {
        { 14, image = "hit_high", vx = STOP, sound = "v_damage", enter = function(self) self:Opt_08(6) end },
        { 6, image = "idle_in1" },
    })
    Action("hit_body", CATEGORY.damage, "stand", {
        { 16, image = "hit_body", vx = STOP, sound = "v_damage", enter = function(self) self:Opt_08(6) end },
        { 6, image = "idle_in1" },
    })
    Action("hit_crouch", CATEGORY.damage, "crouch", {
        { 14, image = "hit_crouch", vx = STOP, sound = "v_damage" }, { 4, image = "crouch_in2" },
    })
    Action("fall", CATEGORY.damage, "air", {
        { 8, image = "fall_1", vx = Move(-4), vy = Move(10, -0.8), sound = "v_damage" },
        { 1, image = "fall_2" },
    }, 2)
    Action("down", CATEGORY.down, "down", {
        { 36, image = "down", vx = STOP, vy = STOP, sound = "se_down", enter = function(self)
            self:Opt_07(0)
            self:CreateEffect(1, FX.dust, 0, 0)
            self:Opt_44(10)
        end },
        { 10, image = "rise", stance = "crouch" },
    })
    -- The recovery roll ("受け身"): a button pressed as the fighter lands out of a fall rolls it
    -- back to its feet instead of lying down.
    Action("recovery", CATEGORY.neutral, "stand", {
        { 12, image = "backstep", vx = Move(-F.dash * 0.6, 0, 0.88), vy = STOP, sound = "se_dash",
          enter = function(self)
              self:Opt_07(0)
              self:CreateEffect(1, FX.dust, 0, 0)
          end },
        { 6, image = "rise", stance = "crouch", vx = STOP },
    })
    Action("ko", CATEGORY.other, "air", {
        { 10, image = "fall_1", stance = false, vx = Move(-5), vy = Move(12, -0.8), sound = "v_ko",
          enter = function(self) self:Opt_47(40) end },
        { 1, image = "fall_2", stance = false },
    }, 2)
    Action("ko_down", CATEGORY.other, "down", {
        { 1, image = "ko", stance = false, vx = STOP, vy = STOP, enter = function(self)
            self:Opt_07(0)
            self:CreateEffect(1, FX.dust, 0, 0)
        end },
    }, 1)
    Action("win_1", CATEGORY.other, "stand", {
        { 20, image = "idle_in2", vx = STOP, vy = STOP }, { 1, image = "win_1", sound = "v_win" },
        { 1, image = "win_1" },
    }, 3)
    Action("win_2", CATEGORY.other, "stand", {
        { 20, image = "idle_in2", vx = STOP, vy = STOP }, { 1, image = "win_2", sound = "v_win" },
        { 1, image = "win_2" },
    }, 3)
    Action("throw_hit", CATEGORY.special, "stand", {
        { 10, image = "grab_1", vx = STOP, enter = function(self) self:SetJoint(3, 60, 30) end },
        { 18, image = "grab_2", sound = "v_throw", enter = function(self)
            self:SetJoint(3, -50, 90)
            self:Opt_44(14)
        end },
        { 10, image = "idle_in1", enter = function(self) self:SetJoint(5, 0, 0) end },
    })
end

local function CommonStates()
    State("stand", "stand")
    State("turn", "stand")
    State("walk", "stand")
    State("back", "stand")
    State("crouch", "crouch")
    State("crouch_turn", "crouch")
    State("jump_up_start", "stand")
    State("jump_fwd_start", "stand")
    State("jump_back_start", "stand")
    State("jump_up", "air")
    State("jump_fwd", "air")
    State("jump_back", "air")
    State("land", "stand")
    State("dash", "stand")
    State("backstep", "stand")
    State("guard", "stand")
    State("guard_crouch", "crouch")
    State("guard_hit", "stand")
    State("guard_crouch_hit", "crouch")
    State("hit_high", "stand")
    State("hit_body", "stand")
    State("hit_crouch", "crouch")
    State("fall", "air")
    State("down", "down")
    State("recovery", "stand")
    State("ko", "ko")
    State("ko_down", "ko")
    State("win", "win")
    State("throw_hit", "stand")
end

-- Moving about, crouching, jumping, guarding and turning.
local function CommonMovement()
    local moving = {
        ["前進"] = "walk", ["後退"] = "back", ["屈みＩＮＯＵＴ"] = "crouch",
        ["垂直Ｊ"] = "jump_up_start", ["前方Ｊ"] = "jump_fwd_start", ["後方Ｊ"] = "jump_back_start",
        ["前方大Ｊ"] = "jump_fwd_start", ["後方大Ｊ"] = "jump_back_start",
        ["ダッシュ"] = "dash", ["通常ＢＳ"] = "backstep", ["ガードアクション"] = "guard", ["振り向き"] = "turn",
    }
    On(GROUND, moving)
    On({ "walk", "back" }, { ["ニュートラル"] = "stand" })
    On({ "turn", "land", "dash", "backstep", "hit_high", "hit_body", "guard_hit", "throw_hit" },
        { ["アクション終了"] = "stand" })
    On(CROUCH, {
        ["ニュートラル"] = "stand", ["前進"] = "stand", ["後退"] = "stand",
        ["ガードアクション"] = "guard_crouch", ["振り向き"] = "crouch_turn",
        ["垂直Ｊ"] = "jump_up_start", ["前方Ｊ"] = "jump_fwd_start", ["後方Ｊ"] = "jump_back_start",
    })
    for _, jump in ipairs(AIR) do On(jump .. "_start", { ["アクション終了"] = jump }) end
    On({ "crouch_turn", "hit_crouch", "guard_crouch_hit" }, { ["アクション終了"] = "crouch" })
    On(AIR, { ["着地"] = "land" })
    On("guard", { ["ガードアクション終了"] = "stand", ["ニュートラル"] = "stand", ["前進"] = "walk",
                  ["屈みＩＮＯＵＴ"] = "guard_crouch" })
    On("guard_crouch", { ["ガードアクション終了"] = "crouch", ["ニュートラル"] = "stand",
                         ["前進"] = "stand", ["後退"] = "guard" })
    On("fall", { ["受け身"] = "recovery", ["着地"] = "down" })
    On({ "down", "recovery" }, { ["アクション終了"] = "stand" })
    On("ko", { ["着地"] = "ko_down" })
end

-- Being hit and guarding, by the stance of the state the fighter is in: standing, a blow to the
-- head snaps it back and one to the body doubles the fighter over; crouching, both give the
-- crouching reaction; in the air, every hit knocks the fighter down.
local STAND_DAMAGE = {
    ["ガードクラッシュ"] = "hit_body", ["カウンターダメージ"] = "hit_body", ["頭ダメージ"] = "hit_high",
    ["体ダメージ"] = "hit_body", ["炎・頭ダメージ"] = "hit_high", ["炎・体ダメージ"] = "hit_body",
    ["緑炎・頭ダメージ"] = "hit_high", ["緑炎・体ダメージ"] = "hit_body", ["電気・頭ダメージ"] = "hit_high",
    ["電気・体ダメージ"] = "hit_body",
}
local CROUCH_DAMAGE = { "屈みカウンターダメージ", "屈みダメージ", "炎・屈みダメージ", "緑炎・屈みダメージ", "電気・屈みダメージ" }
local AIR_DAMAGE = { "空中カウンターダメージ受け身不可", "空中カウンターダメージ", "空中ダメージ", "空中ダメージ受け身不可",
                     "炎・空中ダメージ", "緑炎・空中ダメージ", "電気・空中ダメージ", "飛び道具ヒット" }
local STAND_GUARDS = { "必ガード", "強ガード", "弱ガード", "小弱ガード", "飛び道具ガード" }
local CROUCH_GUARDS = { "屈み必ガード", "屈み強ガード", "屈み弱ガード", "屈み小弱ガード" }

-- Whether the state ends by itself: its action's end or a landing leads on. Such a state (an
-- attack, a hit or guard reaction, a landing, a roll) plays to its end; a released lever and
-- buttons ("アイドル") cut short only the states that would otherwise last.
local function EndsByItself(def)
    return def.on["アクション終了"] ~= nil or def.on["着地"] ~= nil
end

local function Reactions()
    for _, def in ipairs(stateDefs) do
        local stance, on = def.stance, {}
        if stance ~= "ko" and stance ~= "win" then
            on["強攻撃Ｋ．Ｏ"], on["削りＫ．Ｏ"] = "ko", "ko"
        end
        if stance == "stand" or stance == "crouch" or stance == "air" then
            for event, reaction in pairs(STAND_DAMAGE) do
                on[event] = stance == "air" and "fall" or (stance == "crouch" and "hit_crouch" or reaction)
            end
            for _, event in ipairs(CROUCH_DAMAGE) do on[event] = stance == "air" and "fall" or "hit_crouch" end
            for _, event in ipairs(AIR_DAMAGE) do on[event] = "fall" end
            if stance ~= "air" then
                for _, event in ipairs(STAND_GUARDS) do on[event] = "guard_hit" end
                for _, event in ipairs(CROUCH_GUARDS) do on[event] = "guard_crouch_hit" end
                on["勝利演出"] = "win"
                if def.name ~= "stand" and not EndsByItself(def) then on["アイドル"] = "stand" end
            end
        end
        if stance == "down" then on["勝利演出"] = "win" end
        On(def.name, on)
    end
end

-- The state option by which entering a state ends the combo the opponent runs on the fighter.
local COMBO_END = 1

-- Whether the state plays a damage reaction: a combo on the fighter goes on through those, and
-- ends in any other state it enters (standing again, guarding, knocked down).
local function IsDamageState(def)
    local action = ACTION[def.action]
    return action ~= nil and actions[action].category == CATEGORY.damage
end

-- Objects' tables from the declared states.
local function MakeBody()
    local states, behaviors = {}, {}
    for s, def in ipairs(stateDefs) do
        local transitions = { name = def.name }
        if not IsDamageState(def) then transitions.option = { COMBO_END } end
        for event, target in pairs(def.on) do
            local number = stateNames[target]
            if not number then error("state " .. def.name .. " leads to unknown state " .. tostring(target)) end
            transitions[EVENT[event]] = number
        end
        states[s] = transitions
        if def.name == "win" then
            behaviors[s] = function(self) return self:RandomSelect(1, 1) == 2 and ACTION.win_1 or ACTION.win_2 end
        else
            local action = ACTION[def.action]
            if not action then error("state " .. def.name .. " plays unknown action " .. def.action) end
            behaviors[s] = function(self) return action end
        end
    end
    -- The guard category: the eight guard events and where they lead from any state.
    local guards = {}
    for _, event in ipairs(STAND_GUARDS) do if event ~= "飛び道具ガード" then guards[EVENT[event]] = stateNames.guard_hit end end
    for _, event in ipairs(CROUCH_GUARDS) do guards[EVENT[event]] = stateNames.guard_crouch_hit end
    local body = { states = states, behaviors = behaviors, stateCategories = { guards } }
    objects[""] = body
    objects.body = body
end

-- Builds the fighter: the common body (its first action, "stand", is the one a fighter starts
-- in), then what `declareAttacks` declares, then the movement and the reactions to being hit.
function Build(declareAttacks)
    FX = COMMON_FX
    CommonActions()
    CommonStates()
    declareAttacks()
    CommonMovement()
    Reactions()
    MakeBody()
end

-- The shared effect bank's actions (fighter/common_fx), by name.
COMMON_FX = { spark_small = 1, spark_large = 2, spark_guard = 3, dust = 4, spark_green = 5, flash = 6 }
