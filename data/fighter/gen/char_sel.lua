-- The character select's actions (fighter/char_sel): two for each demo fighter, numbered
-- fighter x 2 + k with k 1 the select pose and 2 the order pose. Both loop.

actions, moves, variables, objects = {}, {}, {}, {}

-- The demo fighters, and the actions each one has.
local FIGHTERS = { 0, 1, 2 }
local ACTIONS_PER_FIGHTER = 2

-- One step of the fighter: `frames` frames of its image (named "FIGHTER/IMAGE"), set on every
-- frame of the step.
local function Step(fighter, frames, image)
    local name = string.format("%02d/%s", fighter, image)
    local index = IMAGE[name]
    if not index then error("no image named " .. name, 2) end
    return { frames, nil, function(self) self:SetImage(index, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0) end }
end

-- The two actions of one fighter, in their order; each loops back to its first step.
local SELECT_ACTIONS = {
    { name = "select", { 10, "idle_in1" }, { 10, "idle_in2" } },
    { name = "order", { 12, "win_1" }, { 12, "win_2" } },
}

for _, fighter in ipairs(FIGHTERS) do
    for k, spec in ipairs(SELECT_ACTIONS) do
        local action = { name = string.format("%s_%02d", spec.name, fighter), category = 7 }
        for i, step in ipairs(spec) do action[i] = Step(fighter, step[1], step[2]) end
        action[#action + 1] = 1
        actions[fighter * ACTIONS_PER_FIGHTER + k] = action
    end
end
