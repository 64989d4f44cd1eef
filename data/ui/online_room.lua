-- The online room screen's screen script. It runs in the room movie's own Lua state beside the
-- "game" table and answers what the movie asks that the "game" table does not know: the demo's
-- fighters' names.
OnlineRoom = {}

-- The demo fighters' names by fighter id.
local kFighterNames = { [0] = "ARO", [1] = "BRAKKA", [2] = "SIV" }

-- The fighter's name; an id the demo does not have shows as its number.
function OnlineRoom.FighterName(fighter)
    return kFighterNames[fighter] or tostring(fighter)
end
