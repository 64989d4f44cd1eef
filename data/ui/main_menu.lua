-- The main menu's screen script. It runs in the menu movie's own Lua state beside the "game" table
-- and posts the menu's sounds (in the system's bank, which the game always holds).
MainMenu = {}

-- The menu's sound events by what happened: the cursor or a volume moved, an entry was chosen, a
-- page was left.
local kSounds = { cursor = "se_cursor", decide = "se_decide", cancel = "se_cancel" }

-- Posts the sound of what happened; anything else is silent.
function MainMenu.Sound(kind)
    local name = kSounds[kind]
    if name then
        game.SoundPostEvent(name)
    end
end
