-- The result screen's screen script. It runs in the result movie's own Lua state beside the "game"
-- table: it tells the demo's scripts, through the node's control table, once the movie shows the
-- whole result, and posts the screen's sounds (in the system's bank, which the game always holds).
ResultScreen = {}

-- The screen's sound events by what happened: the result was left.
local kSounds = { decide = "se_decide" }

-- The control-table key the demo's scripts read: true once everything shows.
local kTalliedKey = "tallied"

-- The movie shows the whole result.
function ResultScreen.Tallied()
    game.SetControlData(kTalliedKey, true)
end

-- Posts the sound of what happened; anything else is silent.
function ResultScreen.Sound(kind)
    local name = kSounds[kind]
    if name then
        game.SoundPostEvent(name)
    end
end
