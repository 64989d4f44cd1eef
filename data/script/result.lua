-- The demo's result screen after a match: the winner's bust-up, the bonus points a person's side
-- earned with the match (life, time, perfect, successive victories, max combo), their total and the
-- rank letter, over the result music; a draw game says "DRAW GAME" without a bust-up. The screen is
-- the result movie (data/ui/result.gfx), sent what to show as UI events; it tallies the bonuses
-- line by line and says through the node's control table when everything shows. Start during the
-- tally shows everything at once; start afterwards leaves with the decide sound, and so do the
-- match result's frames without one.
Result = {}

-- The result music (a piece of the "music" switch).
local kResultMusic = "bgm_result"
-- The result movie's UI events: what to show (draw game, whether the bonuses are tallied, and the
-- match result's line), the skip of the tally, the sound of a step.
local kShowEvent = "eventResultShow"
local kSkipEvent = "eventResultSkip"
local kSoundEvent = "eventResultSound"

-- The bonuses a person's side earns by winning the match, with the health and the round timer its
-- fighter ended the last round with: the life bonus per point of health (counted in whole
-- thousands by the battle rules), the time bonus per second left, the perfect bonus for a
-- fighter with all its health, and the successive victories' bonus for each bout won.
local kLifeBonusRate = 100
local kTimeBonusRate = 1000
local kPerfectBonus = 50000
local kVictoryBonus = 10000

-- The match result's line (GFX.MatchResult, from ui/lua_files/match_result.lua): where "DRAW GAME"
-- stands on the 1280 x 720 screen, its size, and the frames the result stays up once everything
-- shows. A table without a field (a file that did not load or run) stands for these.
local kResultTable = "MatchResult"
local kResultLineDefaults = { x = 640, y = 320, size = 64, frames = 180 }
-- Frames the movie may take to tally before the result counts as shown (a movie whose script
-- failed never says so).
local kTallyFrameLimit = 600

-- The result line's field: the script table's number, else the default.
local function ResultLine(field)
    local line = GFX[kResultTable] or {}
    return tonumber(line[field]) or kResultLineDefaults[field]
end

-- The winner's bonuses for the match (a person's side starts every match with none).
local function Award(winner)
    Battle.WinHealthBonusValue(winner, kLifeBonusRate)
    Battle.WinTimeBonusValue(winner, kTimeBonusRate)
    Battle.WinPerfectBonusValue(winner, kPerfectBonus)
    Battle.ChainBonusValue(winner, kVictoryBonus * Battle.TeamRetiredMemberCount(1 - winner))
end

-- The result screen's scene and the control table its movie answers in (a program without movie
-- nodes has neither, and shows nothing).
local function Screen()
    return rawget(SceneConfig, "result_scene"), rawget(SceneConfig, "result_control") or {}
end

-- Shows the result of the match the winner (0 or 1; nil for a draw game) won, from the main flow's
-- coroutine, with the screen faded out before and after. Only a person's side earns bonuses: the
-- computer's result shows its bust-up alone.
function Result.Show(winner)
    local tally = winner ~= nil and Battle.IsHuman(winner)
    if tally then
        Award(winner)
    end
    local scene, control = Screen()
    control.tallied = not scene
    if scene then
        StartScene(scene, "the result screen")
    end
    KZR.UIEvent(kShowEvent, winner == nil, tally, ResultLine("x"), ResultLine("y"), ResultLine("size"))
    PlayMusic(kResultMusic)
    KZR.FadeIn(GameConfig.title_fade_frames)
    local tallying, shown = 0, 0
    while shown < ResultLine("frames") do
        coroutine.yield()
        local start = KZR.AnyUserOperation("start")
        tallying = tallying + 1
        if control.tallied or tallying >= kTallyFrameLimit then
            if start then
                KZR.UIEvent(kSoundEvent, "decide")
                break
            end
            shown = shown + 1
        elseif start then
            KZR.UIEvent(kSkipEvent)
        end
    end
    FadeOutAndEnd(scene)
end
