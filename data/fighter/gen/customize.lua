-- The colour edit's actions (fighter/customize): three poses for each demo fighter, numbered
-- fighter x 3 + k with k 1 standing, 2 guarding and 3 the victory pose. All loop.

actions, moves, variables, objects = {}, {}, {}, {}

-- The demo fighters, and the actions each one has.
local FIGHTERS = { 0, 1, 2 }
local ACTIONS_PER_FIGHTER = 3

-- One step of the fighter: `frames` frames of its image (named "FIGHTER/IMAGE"), set on every
-- frame of the step.
local function Step(fighter, frames, image)
    local name = string.format("%02d/%s", fighter, image)
    local index = IMAGE[name]
    if not index then error("no image named " .. name, 2) end
    return { frames, nil, function(self) self:SetImage(index, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0) end }
end

-- The three poses of one fighter, in their order; each loops back to its first step.
local POSES = {
    { name = "stand", { 10, "idle_in1" }, { 10, "idle_in2" } },
    { name = "guard", { 20, "guard" } },
    { name = "win", { 20, "win_1" } },
}

for _, fighter in ipairs(FIGHTERS) do
    for k, spec in ipairs(POSES) do
        local action = { name = string.format("%s_%02d", spec.name, fighter), category = 7 }
        for i, step in ipairs(spec) do action[i] = Step(fighter, step[1], step[2]) end
        action[#action + 1] = 1
        actions[fighter * ACTIONS_PER_FIGHTER + k] = action
    end
end
