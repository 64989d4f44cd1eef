-- The colour edit's screen script. It runs in the colour-edit movie's own Lua state beside the
-- "game" table and gives the movie its lines' texts and its menu sounds.
Customize = {}

-- The colours a part offers (choices 0 to 30).
local kChoiceCount = 31

-- The menu sounds of the system bank, by what happened: the part, colour or pose moved on, the
-- colour step started, the colour step ended.
local kSounds = { cursor = "se_cursor", decide = "se_decide", cancel = "se_cancel" }

-- "PART 3 / 5" for part 2 (counted from 0) of 5.
function Customize.PartLine(part, count)
    return string.format(game.TranslateMessage("UI_PART") .. " %d / %d", (tonumber(part) or 0) + 1, tonumber(count) or 0)
end

-- The demo fighters' parts by number (counted from 0), as the sprite generator makes them: the
-- message of each part's name.
local kPartNames = { [0] = "UI_PART_SKIN", "UI_PART_HAIR", "UI_PART_TOP", "UI_PART_BOTTOM", "UI_PART_TRIM" }

-- "HAIR" for part 1; empty for a part without a name.
function Customize.PartName(part)
    local name = kPartNames[tonumber(part)]
    return name and game.TranslateMessage(name) or ""
end

-- "CUSTOM 2 / 5" for slot 1 (counted from 0) of 5.
function Customize.SlotLine(slot, count)
    return string.format(game.TranslateMessage("UI_CUSTOM") .. " %d / %d", (tonumber(slot) or 0) + 1, tonumber(count) or 0)
end

-- "COLOR 4 / 31" for choice 3 (spelt as the select screen spells it); empty while the part has no
-- choice.
function Customize.ChoiceLine(choice)
    choice = tonumber(choice)
    if not choice then
        return ""
    end
    return string.format(game.TranslateMessage("UI_COLOR") .. " %d / %d", choice + 1, kChoiceCount)
end

-- "POSE 2 / 3" for variant 2 of 3.
function Customize.PoseLine(variant, count)
    return string.format(game.TranslateMessage("UI_POSE") .. " %d / %d", tonumber(variant) or 1, tonumber(count) or 1)
end

-- Plays the menu sound of the name (see kSounds).
function Customize.Sound(name)
    local event = kSounds[name]
    if event then
        game.SoundPostEvent(event)
    end
end
