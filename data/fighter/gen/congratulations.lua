-- The victory scene's actions (fighter/congratulations): six for each demo fighter, numbered
-- fighter x 6 + k with k 1 stand, 2 victory pose, 3 fall in, 4 land, 5 walk in, 6 stop (also the
-- entrance of a special fighter). Falling and walking go on until the scene changes the action;
-- standing loops; the others end on a one-frame last step, where the scene takes over.

actions, moves, variables, objects = {}, {}, {}, {}

-- The demo fighters, and the actions each one has.
local FIGHTERS = { 0, 1, 2 }
local ACTIONS_PER_FIGHTER = 6

-- A move driver index for SetMoveVx / SetMoveVy: the speed starts at `start` and gains `add` a frame.
local function Move(start, add)
    add = add or 0
    moves[#moves + 1] = { function(v) return start end, function(v) return v + add end }
    return #moves - 1
end

local STOP = Move(0)
local WALK = Move(16)           -- forward, in the way the fighter faces
local FALL = Move(-6, -1.5)     -- down, faster and faster

-- One step of the fighter: `frames` frames of its image (named "FIGHTER/IMAGE"), with the moves set
-- as the step starts.
local function Step(fighter, frames, image, vx, vy)
    local name = string.format("%02d/%s", fighter, image)
    local index = IMAGE[name]
    if not index then error("no image named " .. name, 2) end
    return { frames,
             function(self)
                 self:SetMoveVx(vx or STOP)
                 self:SetMoveVy(vy or STOP)
             end,
             function(self) self:SetImage(index, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0) end }
end

-- The six actions of one fighter, in their order; `loop` is the step a looping action goes back to.
local SCENE_ACTIONS = {
    { name = "stand", loop = 1, { 8, "idle_in1" }, { 8, "idle_in2" } },
    { name = "victory", { 10, "idle_in2" }, { 24, "win_1" }, { 30, "win_2" }, { 1, "win_2" } },
    { name = "fall", loop = 1, { 1, "jump_down", STOP, FALL } },
    { name = "land", { 6, "crouch_in2" }, { 6, "crouch_in1" }, { 1, "idle_in1" } },
    { name = "walk", loop = 1, { 4, "walk1", WALK }, { 4, "walk2", WALK }, { 4, "walk3", WALK } },
    { name = "stop", { 8, "idle_out1" }, { 1, "idle_in1" } },
}

for _, fighter in ipairs(FIGHTERS) do
    for k, spec in ipairs(SCENE_ACTIONS) do
        local action = { name = string.format("%s_%02d", spec.name, fighter), category = 7 }
        for i, step in ipairs(spec) do action[i] = Step(fighter, unpack(step)) end
        if spec.loop then action[#action + 1] = spec.loop end
        actions[fighter * ACTIONS_PER_FIGHTER + k] = action
    end
end
