-- The demo's colour edit: one fighter shown large in the player's own colours, a choice of colour
-- for each part of its palette that the game's mask lists name (GameConfig.CustomizeMask). The side's pads drive it: up and down pick the part
-- (the part picked flashes), left and right change that part's colour, light kick shows the next
-- pose and heavy kick the first again, heavy punch leaves. The render and the screen's movie are
-- the colour-edit scene; the script tells them what changed through UI events. Each fighter's
-- choices stay for the rest of the run (they are not saved).
ColourEdit = {}

-- The parts a palette may have, the colours each part offers (choices 0 to 30) and the choice
-- every part starts at: a part's first colour. The parts edited are those with a mask list (a
-- part without one keeps its colours whatever its choice).
ColourEdit.part_count = GameConfig and GameConfig.CustomizeMask and #GameConfig.CustomizeMask or 24
ColourEdit.choice_count = 31
local kStartChoice = 0

-- What the side's buttons do, tested in this order, one a frame: leave; move the part picked by
-- a step; change the part's choice by a step; send the render an event.
local kButtons = {
    { button = "battle_hp", leave = true },
    { button = "up", part = -1 },
    { button = "down", part = 1 },
    { button = "left", choice = -1 },
    { button = "right", choice = 1 },
    { button = "battle_lk", event = "eventCustomChangeAnime" },
    { button = "battle_hk", event = "eventCustomResetAnime" },
}

-- Each fighter's choices by fighter id, one per part from part 0 (made at its first edit).
local choicesByFighter = {}

-- The fighter's choices, starting ones at its first edit.
local function ChoicesOf(fighter)
    local choices = choicesByFighter[fighter]
    if not choices then
        choices = {}
        for part = 1, ColourEdit.part_count do
            choices[part] = kStartChoice
        end
        choicesByFighter[fighter] = choices
    end
    return choices
end

-- The render takes the choices afresh (cleared, then one per part in part order) and the part
-- picked again, since clearing stops its flash.
local function SendChoices(choices, part)
    KZR.UIEvent("eventCustomClearColor")
    for _, choice in ipairs(choices) do
        KZR.UIEvent("eventCustomAddColor", choice)
    end
    KZR.UIEvent("eventCustomSelectColor", part)
end

-- The side's action of this frame: the first row of kButtons whose button was pressed, or nil.
local function PressedAction(side)
    for _, action in ipairs(kButtons) do
        if KZR.UserOperation(action.button, side) then return action end
    end
    return nil
end

-- Runs the colour edit of `fighter` (a fighter id) for `side` (0 or 1) inside the caller's
-- coroutine, one yield a frame, until the side's player leaves; the scene goes with it. A game
-- without the colour-edit scene has nothing to show, and the edit ends at once.
function ColourEdit.Run(side, fighter)
    if side ~= 0 and side ~= 1 then
        error("ColourEdit.Run: the side must be 0 or 1, not " .. tostring(side), 2)
    end
    if type(fighter) ~= "number" or fighter < 0 or fighter ~= math.floor(fighter) then
        error("ColourEdit.Run: the fighter must be a fighter id, not " .. tostring(fighter), 2)
    end
    local scene = rawget(SceneConfig, "customize_scene")
    if not scene then return end
    StartScene(scene, "the colour edit")

    local choices = ChoicesOf(fighter)
    local part = 0
    Battle.UICurrentAvatar(side, fighter)
    SendChoices(choices, part)
    KZR.UIEvent("NodeEventCustomizeColorScene", 1)
    while true do
        coroutine.yield()
        local action = PressedAction(side)
        if action and action.leave then break end
        if action and action.part then
            part = (part + action.part) % ColourEdit.part_count
            KZR.UIEvent("eventCustomSelectColor", part)
        elseif action and action.choice then
            choices[part + 1] = (choices[part + 1] + action.choice) % ColourEdit.choice_count
            SendChoices(choices, part)
        elseif action then
            KZR.UIEvent(action.event)
        end
    end
    KZR.UIEvent("NodeEventCustomizeColorScene", 0)
    scene:Dispose()
end
