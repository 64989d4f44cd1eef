-- The battle HUD's screen script. It runs in the HUD movie's own Lua state beside the "game" table
-- and answers what the movie asks that takes more than one "game" query. It also carries the
-- battle's sound: the HUD starts afresh with every round, and the stage's music starts with the
-- first round of each bout; the announcer speaks the calls the movie shows (the round, the fight,
-- the knock-out, the time over) once the announcer's bank, which the HUD holds while it lives,
-- has loaded.
Hud = {}

-- The infinity sign (UTF-8), shown while the round has no time limit.
local kNoTimeLimit = "\226\136\158"

-- The stage's music (a piece of the "music" switch) and the announcer's bank.
local kStageMusic = "bgm_battle"
local kAnnouncerBank = "announce_voice"

-- The calls the announcer has not spoken yet, oldest first (events of the announcer's bank).
local unspoken = {}

-- The round timer as the HUD shows it: two digits, or the infinity sign while the timer is frozen.
function Hud.TimerText()
    local count = game.GetRoundTime()
    if count < 0 then
        return kNoTimeLimit
    end
    return string.format("%02d", count)
end

-- Speaks the calls waiting, in order, once the bank is there.
local function SpeakWaitingCalls()
    if #unspoken == 0 or not game.CompleteSoundBank(Hud.announcer) then
        return
    end
    for _, voice in ipairs(unspoken) do
        game.SoundPostEvent(voice)
    end
    unspoken = {}
end

-- The announcer speaks the call (an event of the announcer's bank), at once when the bank is
-- there, else as soon as it is.
function Hud.Announce(voice)
    if type(voice) ~= "string" then
        return
    end
    unspoken[#unspoken + 1] = voice
    SpeakWaitingCalls()
end

-- Once a frame: the calls that waited for the bank are spoken.
function Hud.Frame()
    SpeakWaitingCalls()
end

-- A bout's first round: neither side has won a round yet.
local function FirstRound()
    return game.GetSingleBattleWinCount(0) + game.GetSingleBattleWinCount(1) == 0
end

if FirstRound() then
    game.PlayBGM(kStageMusic)
end
Hud.announcer = game.CreateSoundBank(kAnnouncerBank)
