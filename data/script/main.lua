-- The demo game's main flow, resumed once per frame: start loading the UI, the resources and the
-- fighters' palettes (with the colour edit's parts), meanwhile load the settings and put them in
-- force (the key bindings, the volumes) and load the game progress, play the opening video once
-- everything is in, then the title, the main menu, the character select and the match in turn.
-- The title shows its logo, plays its music and waits for the first player's start, which opens
-- the main menu (left idle, it shows the demonstration); the menu's Versus computer and Versus
-- begin a match, whose sides then select their teams (leaving the select goes back to the menu,
-- leaving the menu back to the title); its Replays page plays saved replays back (PlayReplay).
-- The title keeps the status line's attract lines and the credit line up, with the test pattern
-- while the test switch or select is held. The operator bookkeeping times the title ("idle"), the
-- character select ("charaSele") and the match ("vsHuman" or "vsCpu").
function main()
    local colour = GameConfig.title_colour
    SceneConfig.SetShaderColor(SceneConfig.Color(colour[1], colour[2], colour[3], 1), SceneConfig.title_colour)
    KZR.FadeOut(0)
    -- What needs no saved data loads while the settings and the progress are read.
    StartUILoads()
    KZR.GameResourcesPrepare()
    KZR.PlayerClutPrepare()
    SetCustomizeMasks()
    LoadOwnerSettings()
    -- The window opened in the display mode of this profile: the Options page compares the mode
    -- chosen there with it.
    Menu.startDisplayMode = OwnerSetting.DisplayMode()
    LoadProgress()
    FinishUI()
    while true do
        local ready, failure = KZR.GameResourcesIsReady()
        if failure then
            error("the game's sounds cannot be loaded: " .. failure)
        end
        if ready and KZR.PlayerClutIsReady() then
            break
        end
        coroutine.yield()
    end
    Opening()
    while true do
        local match = Title()
        -- A title left for the demonstration comes back once it has played. A title that answers
        -- the teams itself (a tool's match) needs no menu or select.
        if not match then
            Demonstration()
        elseif match.teams or SetUpMatch(match) then
            Versus(match)
        end
    end
end

-- Loads the owner settings and puts them in force: the coin slots, free play and the volumes.
function LoadOwnerSettings()
    KZR.OwnerSettingLoad()
    while not KZR.OwnerSettingIsReady() do
        coroutine.yield()
    end
    KZR.ApplyOwnerSetting()
end

-- Saves the owner settings and waits for the save, a frame at a time.
function SaveOwnerSettings()
    KZR.OwnerSettingSave()
    while not KZR.OwnerSettingIsReady() do
        coroutine.yield()
    end
end

-- The storage status class of a load that succeeded.
local kStorageSuccess = 0

-- Yields until the save-data store has ended its operation (it takes one request at a time: the
-- owner settings' store is ready before the save-data store has closed their file).
function WaitSaveData()
    while not KZR.GameProgressIsReady() do
        coroutine.yield()
    end
end

-- Loads the game progress and takes it over. Without a progress file to take (a first start, or a
-- damaged file the store set aside) the fresh record is written as one; the store never writes
-- over a file it could not read.
function LoadProgress()
    WaitSaveData()
    KZR.GameProgressLoad()
    WaitSaveData()
    local loaded = KZR.GetStorageStatus() == kStorageSuccess
    KZR.SetGameProgressData()
    if not loaded then
        KZR.GameProgressSave()
        WaitSaveData()
    end
end

-- The winner a match's result reports to the achievements after a draw game.
local kNoWinner = -1

-- Keeps what a match adds to the game progress and saves it: each person's side used its
-- fighters once more, a person's winning team enters its score (the bonuses it won) in the
-- score ranking, the battle's technique counts join the record's, and the achievements the
-- result earned are marked. A match nobody played adds nothing and is not saved.
function RecordProgress(match, winner)
    if not (Battle.IsHuman(0) or Battle.IsHuman(1)) then
        return
    end
    Battle.SaveTrophyParamForBattle()
    KZR.UnlockTrophysForBattleResult(winner or kNoWinner)
    for side = 0, 1 do
        if Battle.IsHuman(side) then
            for _, fighter in ipairs(match.teams[side + 1]) do
                GameProgress.IncrementLocalUsedCharacter(fighter)
            end
        end
    end
    if winner and Battle.IsHuman(winner) then
        local team = match.teams[winner + 1]
        local score = Battle.WinHealthBonusValue(winner) + Battle.WinTimeBonusValue(winner) +
            Battle.WinPerfectBonusValue(winner) + Battle.ChainBonusValue(winner)
        GameProgress.SetScoreRanking(team[1], team[2], team[3], score)
    end
    WaitSaveData()
    KZR.GameProgressSave()
    WaitSaveData()
end

-- Gives each fighter of the select the colour edit's parts (GameConfig.CustomizeMask: the palette
-- entries of part 0, 1, ...), afresh and once a fighter however often the grid shows it.
function SetCustomizeMasks()
    KZR.ClearCustomizeMaskPalette()
    local done = {}
    for _, fighter in ipairs(GameConfig.CharacterSelectTable) do
        if not done[fighter] then
            done[fighter] = true
            for part, entries in ipairs(GameConfig.CustomizeMask) do
                for _, entry in ipairs(entries) do
                    KZR.SetCustomizeMaskPalette(fighter, part - 1, entry)
                end
            end
        end
    end
end

-- The music the script host's sound object plays: the switch "music" names the piece, and the
-- piece playing fades out as the named one starts.
local kTitleMusic = "bgm_title"
function PlayMusic(name)
    Wwise.Switch("music", name)
    Wwise.PostEvent("bgm_stop")
    Wwise.PostEvent("bgm_start")
end

-- The font movie of the game's font names; the text drawer draws with its fonts.
local kFontMovie = "ui/font/game_fonts.gfx"

-- The image-resource movie of the icons other movies show by URL (the HUD's match icon), and the
-- script table of the match result's line (GFX.MatchResult, from ui/lua_files/match_result.lua),
-- which the result screen reads.
local kIconMovie = "ui/online_icons.gfx"
local kResultTable, kResultFile = "MatchResult", "match_result.lua"

-- Starts loading what the UI shows before the title: the font movie (a font movie that does not
-- load is reported with its path, and the game cannot start), the icons and the match result's
-- table.
function StartUILoads()
    GFX.FontLoad(kFontMovie)
    GFX.ImageResourceLoad(kIconMovie)
    GFX.AttachLuaTable(kResultTable, kResultFile)
end

-- The text of a message id (data/ui/translate.lua) in the owner's language; the id itself before
-- the translations are in or when they have none. Movies translate an "@" + id text themselves:
-- this is for the texts the scripts put together.
function Translated(id)
    local translator = rawget(_G, "Translator")
    local convert = translator and rawget(translator, "convertMessageId")
    return convert and convert(id) or id
end

-- Waits for the UI's loads and gives the font movie to the text drawer.
function FinishUI()
    while not (GFX.FontIsReady() and GFX.ImageResourceIsReady() and GFX.IsReadyLuaTable()) do
        coroutine.yield()
    end
    GFX.SetTextDrawFont(kFontMovie)
end

-- The video played before the title ("video/opening.wmv", its captions in the owner's language).
local kOpeningVideo = "opening"

-- Plays the opening video on the video scene until it ends or any player's start skips it; the
-- screen is faded out again for the title. A video that cannot play ends at once (the video
-- stand-in names the file), and a program without the video node's type has no video scene.
function Opening()
    if not rawget(SceneConfig, "video_scene") then
        return
    end
    Video.SetName(kOpeningVideo)
    SceneConfig.video_scene:Start()
    KZR.FadeIn(0)
    repeat
        coroutine.yield()
    until Video.IsEnd() or KZR.AnyUserOperation("start")
    KZR.FadeOut(0)
    SceneConfig.video_scene:Dispose()
end

-- The user whose start on the title opens the main menu.
local kTitleUser = 0

-- Whether a room invitation (a friend's, or the command line's room) waits for the Online page,
-- which the title and the main menu then open (a game without the online flow or the "Online"
-- library has none).
function RoomInvitationWaits()
    return rawget(_G, "OnlinePlay") ~= nil and rawget(_G, "Online") ~= nil and OnlinePlay.Invited()
end

-- The title's logo movie over its picture, when the program has movie nodes.
local function TitleLogoScene()
    return rawget(SceneConfig, "title_logo_scene")
end

-- The frames the title waits for a start before it shows the demonstration.
local kDemonstrationIdleFrames = 20 * 60

-- The bookkeeping's timer of the title while it waits for a start.
local kTitleTimer = "idle"

-- Leaves the title: its bookkeeping timer stops, the status line's attract lines go, the screen
-- fades out and the title's scenes end.
local function LeaveTitle(logo)
    BookKeeping.EndTime(kTitleTimer)
    KZR.DemonstrationIndicate(false)
    KZR.PressStartIndicate(false)
    FadeOutAndEnd(logo, SceneConfig.title_scene)
end

-- Shows the title until the first player's start (or a room invitation) and answers the match the
-- menu then fills in; answers nil when nobody started in kDemonstrationIdleFrames (the
-- demonstration's turn). Nobody plays on the title.
function Title()
    KZR.SetSceneMode("title")
    for side = 0, 1 do
        Battle.GameState(side, "ready")
    end
    local logo = TitleLogoScene()
    SceneConfig.title_scene:Start()
    if logo then
        StartScene(logo, "the title's logo")
    end
    while not SceneConfig.title_scene:IsReady() do
        coroutine.yield()
    end
    PlayMusic(kTitleMusic)
    KZR.FadeIn(GameConfig.title_fade_frames)
    -- The title's prompt is the status line's "PRESS START", on the picture's bar; "DEMONSTRATION"
    -- waits for the demonstration.
    KZR.CoinVisibleMode(true)
    KZR.PressStartIndicate(true)
    BookKeeping.StartTime(kTitleTimer)
    local testPattern = false
    local idle = 0
    while idle < kDemonstrationIdleFrames do
        testPattern = Menu.UpdateTestPattern(testPattern)
        if not testPattern and (KZR.UserOperation("start", kTitleUser) or RoomInvitationWaits()) then
            LeaveTitle(logo)
            return {}
        end
        -- Nobody is idle while the test pattern is held.
        idle = testPattern and 0 or idle + 1
        coroutine.yield()
    end
    LeaveTitle(logo)
    return nil
end

-- The main menu, then the character select of the match chosen there, with its own music and
-- timed by the bookkeeping; leaving the select goes back to the menu and the title's music. True
-- once both teams are complete, false when the menu was left.
local kSelectMusic = "bgm_select"
local kSelectTimer = "charaSele"
function SetUpMatch(match)
    while Menu.Main(match) do
        PlayMusic(kSelectMusic)
        BookKeeping.StartTime(kSelectTimer)
        local chosen = Menu.CharacterSelect(match)
        BookKeeping.EndTime(kSelectTimer)
        if chosen then
            return true
        end
        PlayMusic(kTitleMusic)
    end
    return false
end

-- The demonstration: one fighter a side, picked at random from the select's, both driven by the
-- computer in short rounds, with the heads-up display and the status line's "DEMONSTRATION".
-- It ends with its bout (one fighter a side: the whole match), or at once when any player presses
-- start or a room invitation waits: the match runs in a coroutine of its own, resumed once a frame
-- until then.
local kDemonstrationRoundTime = 30
local kBothSides = 2
function Demonstration()
    local fighters = GameConfig.CharacterSelectTable
    local function AnyFighter()
        return fighters[math.random(#fighters)]
    end
    KZR.SetSceneMode("versus")
    StartStage()
    KZR.DemonstrationIndicate(true)
    KZR.PressStartIndicate(true)
    FadeInStage()
    local options = {
        teams = { { AnyFighter() }, { AnyFighter() } },
        computer = kBothSides,
        round_time = kDemonstrationRoundTime,
        scene = SceneConfig.battle_scene,
        -- Nobody plays it: the operator's figures leave its rounds out.
        uncounted = true,
    }
    local _, _, failure = Match.PlayUntilLeft(Match.Play, options, function()
        return KZR.AnyUserOperation("start") or RoomInvitationWaits()
    end)
    if failure then
        error("the demonstration cannot go on: " .. failure)
    end
    KZR.DemonstrationIndicate(false)
    KZR.PressStartIndicate(false)
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
end

-- The frames a scene may take to load.
local kSceneLoadFrames = 1800

-- Starts the scene and waits until it is ready; a file of the scene that failed (the scene says
-- which and why) is an error at once, and so is a scene not ready in time. `what` names the
-- screen in the error.
function StartScene(scene, what)
    scene:Start()
    for _ = 1, kSceneLoadFrames do
        local ready, failure = scene:IsReady()
        if ready then
            return
        end
        if failure then
            error(what .. " cannot be shown: " .. failure)
        end
        coroutine.yield()
    end
    error(what .. " did not get ready in " .. kSceneLoadFrames .. " frames")
end

-- The demo's stage.
local kStage = "bg00"

-- Starts the stage and waits until it is ready (see StartScene). A program without the stage's
-- scene (no stage node type) plays on a bare screen.
function StartStage()
    SceneConfig.BattleBG = kStage
    Battle.MemoryBattleBgName(kStage)
    if not rawget(SceneConfig, "stage_scene") then
        return
    end
    StartScene(SceneConfig.stage_scene, "the stage " .. kStage)
end

-- Fades the stage in and waits for the fade: the fighters and the heads-up display, which draw
-- over the fade pane, come after it.
function FadeInStage()
    KZR.FadeIn(GameConfig.title_fade_frames)
    WaitFade()
end

-- The bookkeeping's timers of a match: against the computer, and between people.
local kComputerMatchTimer = "vsCpu"
local kPlayersMatchTimer = "vsHuman"

-- A versus match on the stage (timed by the bookkeeping), its result screen, the progress it made
-- kept, the winner's victory scene, then a fade back to the title. The match: {computer = the
-- computer-driven side (0, 1, 2 for both, nil for none), teams = the sides' fighter ids, colours =
-- the sides' colours of them (nil: each side's own colour), round_time = seconds (nil: the owner
-- settings')}.
function Versus(match)
    KZR.SetSceneMode("versus")
    StartStage()
    FadeInStage()
    local timer = match.computer and kComputerMatchTimer or kPlayersMatchTimer
    BookKeeping.StartTime(timer)
    Battle.ClearTrophyParamForBattle()
    local winner, failure = Match.Play{
        teams = match.teams,
        colours = match.colours,
        computer = match.computer,
        round_time = match.round_time,
        scene = SceneConfig.battle_scene,
    }
    BookKeeping.EndTime(timer)
    -- A match that could not be fought lacks a file of the game: the game cannot go on.
    if failure then
        error("the match cannot go on: " .. failure)
    end
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
    if Result then
        Result.Show(winner)
    end
    RecordProgress(match, winner)
    if winner and Victory then
        Celebrate()
    end
end

-- ---- Replays ----

-- What the player is told of a replay that cannot be played.
local kDamagedReplayMessage = "This replay cannot be played: it is damaged."
local kUnplayableReplayMessage = "This replay cannot be played: its fighters or stage are missing."

-- Yields until the save-data store has ended the replay file's read or write (asked once a frame).
local function WaitReplayFile()
    while Replay.BusyCheckReplayFile() do
        coroutine.yield()
    end
end

-- Saves the game progress as a match does; the replay index travels inside it.
local function SaveProgress()
    WaitSaveData()
    KZR.GameProgressSave()
    WaitSaveData()
end

-- An online match, recorded as it is fought (scene mode "online"): the team match on the stage,
-- its result reported to the achievements. The recording stays in hand for SaveRecordedReplay.
-- The match: {teams = the sides' fighter ids, colours = the sides' colours of them (nil: each
-- side's own colour)}. Answers the winner.
function OnlineMatch(match)
    KZR.SetSceneMode("online")
    StartStage()
    FadeInStage()
    local winner, failure = Match.PlayTeamMatch{
        teams = match.teams,
        colours = match.colours,
        stage = kStage,
        scene = SceneConfig.battle_scene,
    }
    if failure then
        error("the match cannot go on: " .. failure)
    end
    -- The achievements the result earned; they reach the disk with the progress save that follows.
    KZR.UnlockTrophysForOnlineBattleResult(winner or kNoWinner)
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
    return winner
end

-- Saves the recorded match as the newest replay: a full list gives up its oldest replay for it.
-- The list reaches the disk with the progress save that follows. True once its file is written;
-- false and the reason when the recording is incomplete, the store has no room or the file could
-- not be written (the store has said why; the list then keeps no entry for it).
function SaveRecordedReplay()
    -- The store takes one file at a time: a save under way (an online match's end saves the
    -- progress) would refuse the replay's file.
    WaitSaveData()
    if Replay.IsFailReplayData() then
        return false, "the recording is incomplete"
    end
    local full = not Replay.IsEnableEntry()
    if full then
        Replay.DeleteReplayEntry(Replay.TotalReplayCount() - 1)
    end
    local missing = Replay.IsEnableSaveReplay()
    if missing > 0 then
        return false, "the saved data needs " .. missing .. " KB more for a replay"
    end
    if not Replay.EntryReplayData(full, false) then
        return false, "the replay list is full"
    end
    Replay.SaveReplayData()
    WaitReplayFile()
    local written = Replay.FinalizeReplaySave()
    SaveProgress()
    if not written then
        return false, "the replay file could not be written"
    end
    return true
end

-- The player who watches a replay and may leave it: the one who runs the menus. The playback's
-- input comes from the replay, so the player's keys are read from the player's own user.
local kReplayWatcher = kTitleUser

-- Whether the watcher pressed start or heavy punch to leave the playback.
local function ReplayLeft()
    return KZR.UserOperation("start", kReplayWatcher) or KZR.UserOperation("battle_hp", kReplayWatcher)
end

-- The line over the playback that says how to leave it, when the program has movie nodes.
local function ReplayPlaybackScene()
    return rawget(SceneConfig, "replay_playback_scene")
end

-- Both sides of a playback back to "ready". A replay watched is nobody's play: with KZR.IsSystemMenu
-- held, the sides leave without the operator bookkeeping counting their play time.
local function LeavePlayback()
    local systemMenu = KZR.IsSystemMenu
    KZR.IsSystemMenu = true
    for side = 0, 1 do
        Battle.GameState(side, "ready")
    end
    KZR.IsSystemMenu = systemMenu
end

-- Plays the replay in hand back (scene mode "replay") on the demo's stage (its one stage, whatever
-- stage the replay names), with the line that says how to leave it, and shows who won; start or
-- heavy punch leaves it at once, without the result. The replay is let go at the end. False when
-- its battle could not be set up.
function PlayLoadedReplay()
    KZR.SetSceneMode("replay")
    StartStage()
    FadeInStage()
    local line = ReplayPlaybackScene()
    if line then
        StartScene(line, "the replay's line")
    end
    local options = { playback = true, scene = SceneConfig.battle_scene }
    local ended, winner, failure = Match.PlayUntilLeft(Match.PlayTeamMatch, options, ReplayLeft)
    if not ended then
        -- A round left half-way stops giving the replay's input.
        Replay.StopReplayRecord()
    end
    Replay.FinalizeReplay()
    -- The line draws over the fade pane: it goes first.
    if line then
        line:Dispose()
    end
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
    -- A replay whose battle cannot be set up (a fighter this game lacks) is refused, not fought.
    if failure then
        GameDebug.Log("the replay cannot be played: " .. failure, "error")
        LeavePlayback()
        return false
    end
    if ended and Result then
        Result.Show(winner)
    end
    LeavePlayback()
    return true
end

-- Whether the replay read last is whole and sound: a read that failed leaves no replay or a blank
-- one, which the test refuses too.
local function LoadedReplayIsSound()
    if KZR.GetStorageStatus() ~= kStorageSuccess then
        return false
    end
    local taken = pcall(Replay.SetLoadReplayData)
    local tested, failed = pcall(Replay.IsFailReplayData)
    return taken and tested and not failed
end

-- Reads the saved replay at the position of the list (0: the newest) and plays it back. A replay
-- that cannot be read or fails the test is let go: false and the message for the player.
function PlayReplay(position)
    WaitSaveData()
    Replay.LoadReplayData(position)
    WaitReplayFile()
    if not LoadedReplayIsSound() then
        Replay.FinalizeReplay()
        return false, kDamagedReplayMessage
    end
    if not PlayLoadedReplay() then
        return false, kUnplayableReplayMessage
    end
    return true
end

-- Deletes the saved replay at the position of the list and saves the shorter list.
function DeleteReplay(position)
    WaitSaveData()
    Replay.DeleteReplayEntry(position)
    WaitReplayFile()
    SaveProgress()
end

-- The victory scene; any player's start hurries the end (against the computer the winner may be
-- the side nobody plays).
function Celebrate()
    KZR.FadeIn(GameConfig.title_fade_frames)
    Victory.Play(function() return KZR.AnyUserOperation("start") end)
    FadeOutAndEnd()
end

-- Fades the screen out, waits for the fade and ends the scenes given (nil ones are skipped).
function FadeOutAndEnd(...)
    KZR.FadeOut(GameConfig.title_fade_frames)
    WaitFade()
    for index = 1, select("#", ...) do
        local scene = select(index, ...)
        if scene then
            scene:Dispose()
        end
    end
end

-- Yields until the fade has ended.
function WaitFade()
    while not KZR.FadeIsEnd() do
        coroutine.yield()
    end
end
