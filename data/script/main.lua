-- The demo game's main flow, resumed once per frame: load the settings (the key bindings),
-- prepare the resources and the fighters' palettes, then the title and the match in turn. The
-- title waits for a start: the first player's start begins a match against the computer, the
-- second player's a match of two players. The title keeps its blinking attract lines and the
-- credit line up, with the test pattern while the test switch or select is held.
function main()
    local colour = GameConfig.title_colour
    SceneConfig.SetShaderColor(SceneConfig.Color(colour[1], colour[2], colour[3], 1), SceneConfig.title_colour)
    KZR.FadeOut(0)
    KZR.OwnerSettingLoad()
    KZR.GameResourcesPrepare()
    KZR.PlayerClutPrepare()
    while not (KZR.GameResourcesIsReady() and KZR.PlayerClutIsReady()) do
        coroutine.yield()
    end
    while true do
        local computer = Title()
        Versus(computer)
    end
end

-- The users whose start begins a match, and the computer-driven side each start gives.
local kStarts = {
    { user = 0, computer = 1 },
    { user = 1, computer = nil },
}

-- Shows the title until a start; answers the computer-driven side of the match it asks for.
function Title()
    KZR.SetSceneMode("title")
    SceneConfig.title_scene:Start()
    while not SceneConfig.title_scene:IsReady() do
        coroutine.yield()
    end
    KZR.FadeIn(GameConfig.title_fade_frames)
    KZR.CoinVisibleMode(true)
    KZR.DemonstrationIndicate(true)
    KZR.PressStartIndicate(true)
    local testPattern = false
    while true do
        testPattern = Menu.UpdateTestPattern(testPattern)
        if not testPattern then
            GameDebug.DebugDisplay("1P START: VERSUS THE COMPUTER", 640, 560, 28, "center")
            GameDebug.DebugDisplay("2P START: TWO PLAYERS", 640, 600, 28, "center")
            for _, start in ipairs(kStarts) do
                if KZR.UserOperation("start", start.user) then
                    KZR.DemonstrationIndicate(false)
                    KZR.PressStartIndicate(false)
                    KZR.FadeOut(GameConfig.title_fade_frames)
                    WaitFade()
                    SceneConfig.title_scene:Dispose()
                    return start.computer
                end
            end
        end
        coroutine.yield()
    end
end

-- Frames the match's result stays up.
local kResultFrames = 180

-- The demo's stage, and the frames it may take to load.
local kStage = "bg00"
local kStageLoadFrames = 1800

-- Starts the stage and waits until it is ready; a stage not ready in time is an error. A program
-- without the stage's scene (no stage node type) plays on a bare screen.
function StartStage()
    SceneConfig.BattleBG = kStage
    Battle.MemoryBattleBgName(kStage)
    if not rawget(SceneConfig, "stage_scene") then
        return
    end
    SceneConfig.stage_scene:Start()
    for _ = 1, kStageLoadFrames do
        if SceneConfig.stage_scene:IsReady() then
            return
        end
        coroutine.yield()
    end
    error("the stage " .. kStage .. " did not get ready in " .. kStageLoadFrames .. " frames")
end

-- A versus match of the demo teams on the stage, the winner's victory scene, then a fade back to
-- the title.
function Versus(computer)
    KZR.SetSceneMode("versus")
    StartStage()
    KZR.FadeIn(GameConfig.title_fade_frames)
    local winner, failure = Match.Play{
        teams = Match.demo_teams,
        computer = computer,
        scene = SceneConfig.battle_scene,
        draw = Match.DrawStatus,
    }
    local text = winner and (winner + 1) .. "P WINS" or "DRAW GAME"
    if failure then
        GameDebug.Log("the match stopped: " .. failure)
        text = "THE MATCH CANNOT GO ON"
    end
    for _ = 1, kResultFrames do
        GameDebug.DebugDisplay(text, 640, 320, 64, "center")
        coroutine.yield()
    end
    KZR.FadeOut(GameConfig.title_fade_frames)
    WaitFade()
    if rawget(SceneConfig, "stage_scene") then
        SceneConfig.stage_scene:Dispose()
    end
    if winner and Victory then
        Celebrate(winner)
    end
end

-- The victory scene of the winning side; its start button hurries the end.
function Celebrate(winner)
    KZR.FadeIn(GameConfig.title_fade_frames)
    Victory.Play(function() return KZR.UserOperation("start", winner) end)
    KZR.FadeOut(GameConfig.title_fade_frames)
    WaitFade()
end

-- Yields until the fade has ended.
function WaitFade()
    while not KZR.FadeIsEnd() do
        coroutine.yield()
    end
end
