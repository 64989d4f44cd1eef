-- The battle HUD's screen script. It runs in the HUD movie's own Lua state beside the "game" table
-- and answers what the movie asks that takes more than one "game" query.
Hud = {}

-- The infinity sign (UTF-8), shown while the round has no time limit.
local kNoTimeLimit = "\226\136\158"

-- The round timer as the HUD shows it: two digits, or the infinity sign while the timer is frozen.
function Hud.TimerText()
    local count = game.GetRoundTime()
    if count < 0 then
        return kNoTimeLimit
    end
    return string.format("%02d", count)
end
