-- The demo's colour edit: one fighter shown large in one of its custom colours, a choice of colour
-- for each part of its palette that the game's mask lists name (GameConfig.CustomizeMask). The
-- custom colours are the owner settings' colour-edit slots of the fighter, colours 10 to 14 on the
-- character select. The side's pads drive it: light punch picks the next slot, up and down pick the
-- part (the part picked flashes), left and right change that part's colour, light kick shows the
-- next pose and heavy kick the first again, heavy punch leaves. The render and the screen's movie
-- are the colour-edit scene; the script tells them what changed through UI events. Each change goes
-- into the slot at once, and leaving saves the owner settings when anything changed.
ColourEdit = {}

-- The parts a palette may have and the colours each part offers (choices 0 to 30; choice 0 is the
-- part's colour in the fighter's first standard colour). The parts edited are those with a mask
-- list (a part without one keeps its colours whatever its choice).
ColourEdit.part_count = GameConfig and GameConfig.CustomizeMask and #GameConfig.CustomizeMask or 24
ColourEdit.choice_count = 31
-- The custom colours: the owner settings keep five slots a fighter, which the select and the match
-- number after the ten standard colours.
ColourEdit.slot_count = 5
ColourEdit.first_custom_colour = 10

-- What the side's buttons do, tested in this order, one a frame: leave; move the part picked by
-- a step; change the part's choice by a step; pick the next slot; send the render an event.
local kButtons = {
    { button = "battle_hp", leave = true },
    { button = "up", part = -1 },
    { button = "down", part = 1 },
    { button = "left", choice = -1 },
    { button = "right", choice = 1 },
    { button = "battle_lp", slot = 1 },
    { button = "battle_lk", event = "eventCustomChangeAnime" },
    { button = "battle_hk", event = "eventCustomResetAnime" },
}
-- The movie's event naming the slot edited (slot counted from 0, slot count).
local kSlotEvent = "eventCustomColorSlot"

-- The slot a select colour names: a custom colour's own, the first for a standard colour.
local function SlotOfColour(colour)
    local slot = type(colour) == "number" and colour - ColourEdit.first_custom_colour
    if slot and slot >= 0 and slot < ColourEdit.slot_count and slot == math.floor(slot) then
        return slot
    end
    return 0
end

-- The fighter's choices in the slot, one per part from part 0. A saved value outside the choices
-- reads as the part's first colour.
local function ChoicesOf(fighter, slot)
    local choices = {}
    for part = 1, ColourEdit.part_count do
        local choice = OwnerSetting.CustomizeColorData(fighter, slot, part - 1)
        local valid = choice >= 0 and choice < ColourEdit.choice_count
        choices[part] = valid and choice or 0
    end
    return choices
end

-- Puts the choices into the fighter's slot, every part's, so that the slot holds what the edit
-- shows.
local function StoreChoices(fighter, slot, choices)
    for part, choice in ipairs(choices) do
        OwnerSetting.CustomizeColorData(fighter, slot, part - 1, choice)
    end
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
-- coroutine, one yield a frame, until the side's player leaves; the scene goes with it. It opens
-- on the slot of `colour` (the select's colour: a custom colour's slot, else the first). A game
-- without the colour-edit scene has nothing to show, and the edit ends at once.
function ColourEdit.Run(side, fighter, colour)
    if side ~= 0 and side ~= 1 then
        error("ColourEdit.Run: the side must be 0 or 1, not " .. tostring(side), 2)
    end
    if type(fighter) ~= "number" or fighter < 0 or fighter ~= math.floor(fighter) then
        error("ColourEdit.Run: the fighter must be a fighter id, not " .. tostring(fighter), 2)
    end
    local scene = rawget(SceneConfig, "customize_scene")
    if not scene then return end
    StartScene(scene, "the colour edit")

    local slot = SlotOfColour(colour)
    local choices = ChoicesOf(fighter, slot)
    local part = 0
    local changed = false
    Battle.UICurrentAvatar(side, fighter)
    KZR.UIEvent(kSlotEvent, slot, ColourEdit.slot_count)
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
            StoreChoices(fighter, slot, choices)
            changed = true
            SendChoices(choices, part)
        elseif action and action.slot then
            slot = (slot + action.slot) % ColourEdit.slot_count
            choices = ChoicesOf(fighter, slot)
            KZR.UIEvent(kSlotEvent, slot, ColourEdit.slot_count)
            SendChoices(choices, part)
        elseif action then
            KZR.UIEvent(action.event)
        end
    end
    KZR.UIEvent("NodeEventCustomizeColorScene", 0)
    if changed then
        SaveOwnerSettings()
    end
    scene:Dispose()
end
