-- The main menu's screen script. It runs in the menu movie's own Lua state beside the "game" table
-- and answers what the movie asks that the "game" table does not know: the demo's fighters and
-- their names, and the menu's sounds (in the system's bank, which the game always holds).
MainMenu = {}

-- The demo fighters' names by fighter id.
local kFighterNames = { [0] = "ARO", [1] = "BRAKKA", [2] = "SIV" }

-- The menu's sound events by what happened: the cursor or a volume moved, an entry was chosen, a
-- page was left.
local kSounds = { cursor = "se_cursor", decide = "se_decide", cancel = "se_cancel" }

-- The demo's fighters: ids 0 to the count - 1.
function MainMenu.FighterCount()
    local count = 0
    while kFighterNames[count] do
        count = count + 1
    end
    return count
end

-- The fighter's name; an id the demo does not have shows as its number.
function MainMenu.FighterName(fighter)
    return kFighterNames[fighter] or tostring(fighter)
end

-- Posts the sound of what happened; anything else is silent.
function MainMenu.Sound(kind)
    local name = kSounds[kind]
    if name then
        game.SoundPostEvent(name)
    end
end
