-- The battle HUD's screen script. It runs in the HUD movie's own Lua state beside the "game" table
-- and answers what the movie asks that takes more than one "game" query. It also carries the
-- battle's sound: the HUD starts afresh with every round, and the stage's music starts with the
-- first round of each bout; each round is called by the announcer once the announcer's bank, which
-- the HUD holds while it lives, has loaded.
Hud = {}

-- The infinity sign (UTF-8), shown while the round has no time limit.
local kNoTimeLimit = "\226\136\158"

-- The stage's music (a piece of the "music" switch), the announcer's bank and its round call.
local kStageMusic = "bgm_battle"
local kAnnouncerBank = "announce_voice"
local kRoundCall = "vo_round"

-- The round timer as the HUD shows it: two digits, or the infinity sign while the timer is frozen.
function Hud.TimerText()
    local count = game.GetRoundTime()
    if count < 0 then
        return kNoTimeLimit
    end
    return string.format("%02d", count)
end

-- Once a frame: a round the announcer has not called yet is called, when the bank is there.
function Hud.Frame()
    local round = game.GetRoundCount()
    if round ~= Hud.calledRound and game.CompleteSoundBank(Hud.announcer) then
        Hud.calledRound = round
        game.SoundPostEvent(kRoundCall)
    end
end

-- A bout's first round: neither side has won a round yet.
local function FirstRound()
    return game.GetSingleBattleWinCount(0) + game.GetSingleBattleWinCount(1) == 0
end

if FirstRound() then
    game.PlayBGM(kStageMusic)
end
Hud.announcer = game.CreateSoundBank(kAnnouncerBank)
