-- The training page's screen script. It runs in the page movie's own Lua state beside the "game"
-- table and posts the page's sounds (in the system's bank, which the game always holds).
TrainingPage = {}

-- The page's sound events by what happened: the cursor or a value moved, a line was chosen, the
-- page was closed.
local kSounds = { cursor = "se_cursor", decide = "se_decide", cancel = "se_cancel" }

-- Posts the sound of what happened; anything else is silent.
function TrainingPage.Sound(kind)
    local name = kSounds[kind]
    if name then
        game.SoundPostEvent(name)
    end
end
