-- The demo's training: the first player (side 0) against a dummy (side 1, the computer's) on the
-- demo stage with the heads-up display. The scene root "training_scene" runs all the while: it
-- tells the engine that training runs, so that the dummy's settings count, and it holds the
-- training page's movie. Start opens the page and holds both fighters: up and down choose a
-- line, left and right change the dummy's action, guard, counter hits or recovery (each change in
-- force at once through "Battle".SetTrainingAIOption), the dummy's record (put in force as the
-- page closes: the player's moves recorded as the dummy's while the player's fighter stands, or
-- the record played back once or in a loop, its state shown over the fight while the dummy
-- records or plays back) or the fighter whose
-- moves the page lists; light punch or start on RESTART puts both fighters back at their places
-- with full health, light punch on MENU or heavy punch leaves for the main menu, start closes the
-- page. The round timer stands still, and health refills whenever both fighters stand neutral
-- again. The choices stay for the rest of the run (they are not saved). Everything runs inside the
-- caller's coroutine, one yield a frame.
Training = {}

-- The dummy's settings: each line's category and its value words, the first one chosen at first.
-- "NONE" and "OFF" are words that switch every behaviour of their category off.
local kSettings = {
    { category = "ACTION", values = { "STAND", "CROUCH", "FORWARD", "BACK", "B_STEP", "DASH", "PLAYER", "CPU" } },
    { category = "GUARD", values = { "NONE", "GUARD", "ONE_HIT_GUARD", "ALL_GUARD", "RANDOM_GUARD", "ONE_GUARD_JUMP",
                                     "CRASH", "GUARD_CANCEL_ATTACK", "GUARD_CANCEL_SHIFT" } },
    { category = "COUNTER_HIT", values = { "NONE", "ONE_ATTACK", "RANDOM" } },
    { category = "PASSIVE_MOVE", values = { "OFF", "ON" } },
}
-- The user who plays side 0 and runs the page; the dummy's side is nobody's.
local kPlayerUser = 0
local kNoUser = -1
-- The player's side and the dummy's, whose record plays back.
local kPlayerSide = 0
local kDummySide = 1
-- The dummy's record: off, recording the player's moves as the dummy's, playing them back once or
-- in a loop ("Battle".SetTrainingKeyRecord's modes), the user who plays the player's fighter
-- meanwhile (nobody while recording: the fighter stands and the keys steer the dummy alone), the
-- state each shows over the fight, and whether it plays the record back (its state goes once the
-- playback has run out: played once, or a loop of an empty record).
local kRecordModes = {
    OFF = { mode = "", playerUser = kPlayerUser },
    RECORD = { mode = "key_record", playerUser = kNoUser, state = "@UI_DUMMY_RECORDING" },
    PLAY_ONCE = { mode = "key_replay", playerUser = kPlayerUser, state = "@UI_DUMMY_PLAYING", plays = true },
    PLAY_LOOP = { mode = "key_replay_loop", playerUser = kPlayerUser, state = "@UI_DUMMY_PLAYING_LOOP", plays = true },
}
local kRecordLine = #kSettings + 1
local kRecordValues = { "OFF", "RECORD", "PLAY_ONCE", "PLAY_LOOP" }
-- Each demo fighter's moves, as the page lists them for a fighter facing right (P a punch, K a
-- kick, light or heavy): its name and its commands (data/fighter/command_table.lua), then the
-- moves every fighter shares.
local kMovesLine = #kSettings + 2
local kMoveLists = {
    [0] = { name = "ARO", moves = {
        { "UI_MOVE_FIRE_ORB", "↓ ↘ → + P" },
        { "UI_MOVE_CHARGED_RUSH", "← (HOLD), → + P" },
        { "UI_MOVE_RISING_BARRAGE", "↓ ↘ → ↓ ↘ → + P" } } },
    [1] = { name = "BRAKKA", moves = {
        { "UI_MOVE_SHOCK_WAVE", "↓ ↙ ← + P" },
        { "UI_MOVE_RISING_UPPERCUT", "↓ (HOLD), ↑ + P" },
        { "UI_MOVE_QUAKE", "↓ ↙ ← ↓ ↙ ← + P" } } },
    [2] = { name = "SIV", moves = {
        { "UI_MOVE_SPINNING_STAR", "↓ ↘ → + K" },
        { "UI_MOVE_FLIP_KICK", "↓ (HOLD), ↑ + K" },
        { "UI_MOVE_STAR_STORM", "↓ ↘ → ↓ ↘ → + K" } } },
}
local kSharedMoves = {
    { "UI_MOVE_THROW", "→ + HP" },
    { "UI_MOVE_DASH", "→ →" },
    { "UI_MOVE_BACK_STEP", "← ←" },
    { "UI_MOVE_RECOVERY", "P / K" },
}
-- The page's lines: the settings, the record, the moves, then the restart and the way back to the
-- menu.
local kRestartLine = #kSettings + 3
local kMenuLine = #kSettings + 4
local kLineLabels = { "@UI_ACTION", "@UI_GUARD", "@UI_COUNTER_HIT", "@UI_RECOVERY", "@UI_DUMMY_RECORD", "@UI_MOVES",
                      "@UI_RESTART", "@UI_MENU" }

-- The value chosen on each setting's line, by category, the dummy's record and the fighter whose
-- moves show (kept for the next visit).
Training.choices = {}
for _, setting in ipairs(kSettings) do
    Training.choices[setting.category] = setting.values[1]
end
Training.record = kRecordValues[1]
Training.moves = 0

-- The fighters: the first of each demo team, each in its side's own colour.
local kFighters = { 0, 2 }
-- The round time asked for (the timer stands still): the owner settings'.
local kSettingsRoundTime = -1
-- The page movie's UI events: a line's label and value, the cursor's line, the page open or
-- closed, the sound of a step; and the battle node's restart.
local kLineEvent = "eventTrainingLine"
local kCursorEvent = "eventTrainingCursor"
local kPageEvent = "eventTrainingPage"
local kSoundEvent = "eventTrainingSound"
local kMovesEvent = "eventTrainingMoves"
local kRecordStateEvent = "eventTrainingRecordState"
local kRestartEvent = "TrainingModeReStart"

-- Whether the player newly pressed the button.
local function Pressed(name)
    return KZR.UserOperation(name, kPlayerUser)
end

-- The page movie's sound of a step: "cursor", "decide" or "cancel".
local function Sound(kind)
    KZR.UIEvent(kSoundEvent, kind)
end

-- The fighter's move list as the page shows it: its name, then a move a line (its keys' "HOLD" in
-- the owner's language).
local function MoveListText(fighter)
    local list = kMoveLists[fighter]
    local lines = { list.name }
    local hold = Translated("UI_HOLD")
    for _, moves in ipairs({ list.moves, kSharedMoves }) do
        for _, move in ipairs(moves) do
            lines[#lines + 1] = Translated(move[1]) .. "   " .. (move[2]:gsub("HOLD", hold))
        end
    end
    return table.concat(lines, "\n")
end

-- The line's value as the page shows it: a setting's value or the record's in the owner's
-- language, the fighter whose moves show.
local function LineValue(line)
    local setting = kSettings[line]
    if setting then
        return "@UI_" .. Training.choices[setting.category]
    elseif line == kRecordLine then
        return "@UI_" .. Training.record
    elseif line == kMovesLine then
        return kMoveLists[Training.moves].name
    end
    return ""
end

-- The line as the page shows it: its label and its value; the moves' line shows its list too.
local function ShowLine(line)
    KZR.UIEvent(kLineEvent, line, kLineLabels[line], LineValue(line))
    if line == kMovesLine then
        KZR.UIEvent(kMovesEvent, MoveListText(Training.moves))
    end
end

-- Puts the setting's chosen value in force.
local function Apply(setting)
    Battle.SetTrainingAIOption(setting.category, Training.choices[setting.category])
end

-- The index of the value among the values (the first when it is not one).
local function IndexOf(values, value)
    for index, each in ipairs(values) do
        if each == value then
            return index
        end
    end
    return 1
end

-- The value a step away from the value among the values, wrapping round.
local function Stepped(values, value, step)
    return values[(IndexOf(values, value) - 1 + step) % #values + 1]
end

-- Changes the line's value by the step: a setting is put in force at once, the record as the page
-- closes.
local function ChangeValue(line, step)
    local setting = kSettings[line]
    if setting then
        Training.choices[setting.category] = Stepped(setting.values, Training.choices[setting.category], step)
        Apply(setting)
    elseif line == kRecordLine then
        Training.record = Stepped(kRecordValues, Training.record, step)
    elseif line == kMovesLine then
        local fighters = {}
        for fighter in pairs(kMoveLists) do
            fighters[#fighters + 1] = fighter
        end
        table.sort(fighters)
        Training.moves = Stepped(fighters, Training.moves, step)
    end
    ShowLine(line)
end

-- Puts the record's mode and the user of the player's fighter in force: recording starts afresh
-- and a playback from the record's start.
local function ApplyRecordMode(record)
    Battle.SetTrainingKeyRecord(record.mode)
    Battle.SetPlayerInputOperation(kPlayerSide, record.playerUser)
end

-- Whether the fight says that the dummy plays its record back.
local playbackShown = false

-- Puts the dummy's record in force; the state shows over the fight.
local function ApplyRecord()
    local record = kRecordModes[Training.record]
    ApplyRecordMode(record)
    KZR.UIEvent(kRecordStateEvent, record.state or "")
    playbackShown = record.plays or false
end

-- Takes the playback's state off the fight once the dummy has no more of the record to play.
local function FollowPlayback()
    if playbackShown and Battle.IsTrainingKeyReplayFinish(kDummySide) then
        KZR.UIEvent(kRecordStateEvent, "")
        playbackShown = false
    end
end

-- Both fighters back at their places in their first action, with full health.
local function Restart()
    KZR.UIEvent(kRestartEvent)
    Battle.SetTrainingLifeMode(0, 0)
end

-- Starts the game with side 0 the player's and side 1 the computer's, steered by the player's keys
-- when its action or its record says so, each side's team its one fighter (fielded, no pick of the
-- player's), and the stage of one round whose timer stands still.
local function SetUpBattle()
    Battle.InitializeArcadeGame(kPlayerUser, kNoUser)
    if Battle.IsHuman(1) then
        Battle.GameState(1, "ready")
    end
    Battle.SetPlayerInputOperation(1, kPlayerUser)
    Match.Field(function()
        for side = 0, 1 do
            Battle.TeamDisband(side)
            Battle.TeamAppendMember(side, kFighters[side + 1], side)
            Battle.TeamRestoreRetiredMember(side)
        end
    end)
    Battle.InitializeSingleBattleMode()
    Battle.InitializeStage(1, 1)
    Battle.InitializeRound(kSettingsRoundTime)
    Battle.RoundTimeCountDown(false)
end

-- The page, open: every line, the cursor, the fighters held. Answers "menu" when the player
-- leaves for the main menu, nil when the page closes.
local function RunPage()
    Battle.FighterOperationLock(true)
    local line = 1
    for index = 1, #kLineLabels do
        ShowLine(index)
    end
    KZR.UIEvent(kCursorEvent, line)
    KZR.UIEvent(kPageEvent, true)
    local answer = nil
    while true do
        coroutine.yield()
        local step = (Pressed("down") and 1) or (Pressed("up") and -1) or 0
        local change = (Pressed("right") and 1) or (Pressed("left") and -1) or 0
        local decide, start = Pressed("battle_lp"), Pressed("start")
        if Pressed("battle_hp") or (decide and line == kMenuLine) then
            Sound("cancel")
            answer = "menu"
            break
        elseif start and line ~= kRestartLine then
            Sound("cancel")
            break
        elseif (decide or start) and line == kRestartLine then
            Sound("decide")
            Restart()
            break
        elseif step ~= 0 then
            line = (line - 1 + step) % #kLineLabels + 1
            Sound("cursor")
            KZR.UIEvent(kCursorEvent, line)
        elseif change ~= 0 and line ~= kRestartLine and line ~= kMenuLine then
            Sound("cursor")
            ChangeValue(line, change)
        end
    end
    KZR.UIEvent(kPageEvent, false)
    Battle.FighterOperationLock(false)
    ApplyRecord()
    return answer
end

-- One frame of the fight: health refills as both fighters come back to standing neutral, a
-- knock-out starts the fighters over. Answers whether both stand neutral now.
local function Fight(wasNeutral)
    local neutral = Battle.IsPlayerNeutralAction()
    if Battle.FighterIsDead() then
        Restart()
    elseif neutral and not wasNeutral then
        Battle.SetTrainingLifeMode(0, 0)
    end
    return neutral
end

-- The music of the menus, which the battle's music gives way to when the training ends.
local kMenuMusic = "bgm_title"

-- Runs the training from the screen it was chosen on (`screen`: that screen's scene, nil for
-- none), which goes while the training runs and comes back after it, faded in again.
function Training.Run(screen)
    FadeOutAndEnd(screen)
    KZR.SetSceneMode("practice")
    -- The training's root runs first, so that the round set up is a training round: its timer
    -- stands still (the display shows it without a limit). The page's movie draws over the
    -- heads-up display.
    StartScene(SceneConfig.training_scene, "the training")
    SetUpBattle()
    StartStage()
    FadeInStage()
    StartScene(SceneConfig.battle_scene, "the training's battle")
    for _, setting in ipairs(kSettings) do
        Apply(setting)
    end
    ApplyRecord()
    KZR.UIEvent(kPageEvent, false)
    Battle.FighterOperationLock(false)
    local neutral = true
    while true do
        coroutine.yield()
        neutral = Fight(neutral)
        FollowPlayback()
        if Pressed("start") and RunPage() == "menu" then
            break
        end
    end
    -- The fighters, the heads-up display and the page draw over the fade pane: they go first,
    -- then the stage fades out. The dummy's record stops with the training.
    ApplyRecordMode(kRecordModes.OFF)
    Battle.FighterOperationLock(true)
    SceneConfig.battle_scene:Dispose()
    SceneConfig.training_scene:Dispose()
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
    for side = 0, 1 do
        Battle.GameState(side, "ready")
    end
    if screen then
        StartScene(screen, "the screen the training was chosen on")
    end
    PlayMusic(kMenuMusic)
    KZR.FadeIn(GameConfig.title_fade_frames)
end
