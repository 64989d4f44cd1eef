-- The demo's match: two teams of three fought one fighter at a time. A bout is fought in rounds
-- until one fighter has won the owner setting "Round" of them; a round ends on a knock-out or
-- when the round timer runs out (the fighter with more health wins it, equal health wins it for
-- both). The loser of a bout leaves its team and the next member steps in; the match ends when a
-- team has nobody left. Recorded (online) and played-back matches fight the team match of
-- Match.PlayTeamMatch instead: one round a pairing. Every round's end (and a time over) of a match
-- played is counted in the operator bookkeeping; a replay watched counts nothing. Everything runs
-- inside the caller's coroutine, one yield a frame.
Match = {}

-- The demo's teams in fighting order (fighter ids: 0 Aro, 1 Brakka, 2 Siv), side 0 first.
Match.demo_teams = { { 0, 1, 2 }, { 2, 0, 1 } }

-- Frames of the round call before the fight, and of the round's result.
local kRoundCallFrames = 90
local kRoundResultFrames = 150
-- The computer-driven side that stands for both sides, and the user index of nobody.
local kBothSides = 2
local kNoUser = -1
-- Frames the battle scene may take to load.
local kSceneLoadFrames = 1800
-- The round timer's length from the owner settings.
local kSettingsRoundTime = -1

-- The UI events that tell the heads-up display the round's calls: the round call (with the
-- round's number), the fight call, and the round's end (with how it ended: "ko", "double_ko" or
-- "time_over"). The display shows them and the announcer speaks them.
local kRoundCallEvent = "RoundCall"
local kFightCallEvent = "FightCall"
local kRoundEndEvent = "RoundEnd"

-- The operator bookkeeping's kinds of round: both sides played by people, or against the
-- computer.
local kHumanRounds = 0
local kComputerRounds = 1

-- Yields for the frames.
local function Wait(frames)
    for _ = 1, frames do
        coroutine.yield()
    end
end

-- Runs the team changes of `field` with the bookkeeping's count of picks off
-- (KZR.IsRandomSelectedCharacter): the members the game fields (a team put in fighting order, a
-- replay's teams, the training's fighters) are no person's picks, which the bookkeeping counted at
-- the select.
function Match.Field(field)
    local picking = KZR.IsRandomSelectedCharacter
    KZR.IsRandomSelectedCharacter = true
    field()
    KZR.IsRandomSelectedCharacter = picking
end

-- Puts the side's team together in fighting order, each member in its colour (without colours,
-- every member in the side's own colour).
local function FormTeam(side, members, colours)
    Match.Field(function()
        Battle.TeamDisband(side)
        for index, fighter in ipairs(members) do
            Battle.TeamAppendMember(side, fighter, colours and colours[index] or side)
        end
        Battle.TeamRestoreRetiredMember(side)
    end)
end

-- Starts the game with only the sides a person plays bound to a user (side 0 to user 0, side 1
-- to user 1), so that a computer-driven side is nobody's and stays "ready".
local function StartGame(computer)
    local users = {}
    for side = 0, 1 do
        local computerDriven = computer == side or computer == kBothSides
        users[side] = computerDriven and kNoUser or side
    end
    Battle.InitializeArcadeGame(users[0], users[1])
    for side = 0, 1 do
        -- With nobody on either side, the game still binds user 0 to side 0.
        if users[side] == kNoUser and Battle.IsHuman(side) then
            Battle.SetPlayerInputOperation(side, kNoUser)
            Battle.GameState(side, "ready")
        end
    end
end

-- Starts the battle scene afresh, so that it builds the fighters now at the front in their start
-- action at their places, with no pose or hit left over from the round before, and waits until
-- it is ready; answers nil, or the reason: at once when a file of the scene failed to load
-- (the scene names it and why), or when it is not ready within kSceneLoadFrames.
local function RestartScene(options)
    local scene = options.scene
    if scene:IsRunning() then
        scene:Dispose()
    end
    scene:Start()
    local frames = 0
    while true do
        local ready, failure = scene:IsReady()
        if ready then
            return nil
        end
        if failure then
            return "the battle scene cannot get ready: " .. failure
        end
        frames = frames + 1
        if frames > kSceneLoadFrames then
            return "the battle scene did not get ready in " .. kSceneLoadFrames .. " frames"
        end
        coroutine.yield()
    end
end

-- The winner of a finished round (nil for a draw) and how the round ended.
local function RoundOutcome()
    if Battle.FighterIsDead() then
        local dead0, dead1 = Battle.FighterIsDead(0), Battle.FighterIsDead(1)
        if dead0 and dead1 then
            return nil, "double_ko"
        end
        return dead0 and 1 or 0, "ko"
    end
    return (Battle.FighterCompareHealth()), "time_over"
end

-- The bookkeeping's kind of the match's rounds: a team match is both players', a match with a
-- computer-driven side is against the computer.
local function RoundKind(options)
    return options.computer and kComputerRounds or kHumanRounds
end

-- Counts the round's end in the operator bookkeeping by its number, and a time over; the rounds
-- nobody plays (a demonstration's, a replay's played back) are not counted.
local function CountRoundEnd(options, ending)
    if options.uncounted or options.playback then
        return
    end
    local kind = RoundKind(options)
    if ending == "time_over" then
        BookKeeping.SetTimeUp(kind)
    end
    BookKeeping.SetEndRound(kind, Battle.Round())
end

-- One round: the call, the fight until a knock-out or time over, then the result, counted in the
-- bookkeeping. Answers the winner (nil for a draw).
local function PlayRound(options)
    KZR.UIEvent(kRoundCallEvent, Battle.Round())
    Wait(kRoundCallFrames)
    Battle.NotifyAudienceEvent("fight_call")
    KZR.UIEvent(kFightCallEvent)
    Battle.FighterOperationLock(false)
    Battle.RoundTimeCountDown(true)
    repeat
        coroutine.yield()
    until Battle.FighterIsDead() or Battle.RoundTimeIsOver()
    Battle.RoundTimeCountDown(false)
    Battle.FighterOperationLock(true)
    local winner, ending = RoundOutcome()
    CountRoundEnd(options, ending)
    if ending ~= "time_over" then
        Battle.NotifyAudienceEvent("ko_call")
    end
    if winner then
        Battle.FighterVictoryPause(winner)
        Battle.FighterLosePause(1 - winner)
    end
    KZR.UIEvent(kRoundEndEvent, ending)
    Wait(kRoundResultFrames)
    return winner
end

-- One bout between the two front members: rounds until one has won enough of them. The loser
-- (both, when both reach the count together) leaves its team. Answers nil, or the reason the
-- bout could not be fought.
local function PlayBout(options)
    local needed = OwnerSetting.Round()
    -- Each side's round wins in the bout; they are also the battle state's single-battle wins,
    -- which the heads-up display shows.
    local wins = { [0] = 0, [1] = 0 }
    Battle.InitializeSingleBattleMode()
    Battle.InitializeStage(options.computer, 1)
    local first = true
    while wins[0] < needed and wins[1] < needed do
        Battle.InitializeRound(options.round_time or kSettingsRoundTime)
        if not first then
            Battle.FighterFullRecoverHealth(0)
            Battle.FighterFullRecoverHealth(1)
        end
        first = false
        -- Every round starts both fighters afresh.
        local failure = RestartScene(options)
        if failure then
            return failure
        end
        local winner = PlayRound(options)
        for side = 0, 1 do
            if winner == nil or winner == side then
                wins[side] = wins[side] + 1
                Battle.IncrementSingleBattleWinCount(side)
            end
        end
        Battle.RoundIncrement()
    end
    for side = 0, 1 do
        if wins[side] >= needed then
            Battle.IncrementWinCount(side)
        else
            Battle.TeamRetireFrontMember(side)
        end
    end
    if wins[0] >= needed and wins[1] >= needed then
        Battle.TeamRetireFrontMember(0)
        Battle.TeamRetireFrontMember(1)
    end
    return nil
end

-- Plays a whole match and answers the winning side, or nil when both teams ran out together;
-- nil and the reason when a bout could not be fought (the match then stops).
-- options: teams = {side 0's fighter ids, side 1's}; colours = {side 0's colours of them, side
-- 1's} (nil: each side's own colour); computer = the computer-driven side (0 or 1; 2 both; nil
-- neither); round_time = seconds of a round (nil: the owner settings'); uncounted = true for a
-- match nobody plays (left out of the operator's figures); scene = the battle scene (Start,
-- IsRunning, IsReady, Dispose).
function Match.Play(options)
    StartGame(options.computer)
    for side = 0, 1 do
        FormTeam(side, options.teams[side + 1], options.colours and options.colours[side + 1])
    end
    while Battle.TeamAvailableMemberCount(0) > 0 and Battle.TeamAvailableMemberCount(1) > 0 do
        local failure = PlayBout(options)
        if failure then
            options.scene:Dispose()
            return nil, failure
        end
    end
    options.scene:Dispose()
    -- The match's winner is the team left standing, not the last bout's round wins.
    Battle.InitializeSingleBattleMode()
    if Battle.TeamAvailableMemberCount(0) > 0 then
        return 0
    elseif Battle.TeamAvailableMemberCount(1) > 0 then
        return 1
    end
    return nil
end

-- ---- The team match of a recorded or played-back match ----
-- Online matches are recorded and replays played back as one team match: one round a pairing,
-- whose loser leaves its team (both on a draw), the round number running on through the match,
-- until a team has nobody left. Two teams of three take 3 to 5 rounds. The "Replay" steps run at
-- the same points of every round in both directions, so that the played-back rounds line up frame
-- for frame with the recorded ones: the round-start state and the start of the input once the
-- battle scene is ready (before the round call), the input's end once the round has ended.

-- The most rounds a recorded match holds.
local kTeamMatchRoundLimit = 5
-- The round-start phases of a playback: the teams and gauges, then the health. A recording takes
-- the round-start state with the second.
local kTeamsAndGauges = 0
local kHealth = 1
-- The demo's stage as a recording names it.
local kRecordedStage = "bg00"

-- Both sides are players of the match (the online input's two users); neither is driven by the
-- computer, whose opponents would draw on the game's random numbers.
local function StartTeamGame()
    Battle.InitializeArcadeGame("online")
    for side = 0, 1 do
        Battle.GameState(side, "playing")
    end
end

-- The teams of a recorded match from the options, with the match header; a playback rebuilds
-- them from the replay.
local function FormTeamMatchTeams(options)
    if options.playback then
        Match.Field(Replay.InitReplayRecordAvatar)
        return
    end
    for side = 0, 1 do
        FormTeam(side, options.teams[side + 1], options.colours and options.colours[side + 1])
    end
    Replay.InitReplayRecordGame(options.stage or kRecordedStage)
    Replay.InitReplayRecordAvatar()
end

-- The round's start in the replay: a recording takes both sides' state and starts taking their
-- input; a playback puts the recorded state back and starts giving the recorded input.
local function StartReplayRound(options)
    if options.playback then
        Replay.InitReplayRecordRound(kTeamsAndGauges)
    end
    Replay.InitReplayRecordRound(kHealth)
    Replay.StartReplayRecord()
end

-- The sides whose front member leaves after the round: the loser, both after a draw. A playback
-- takes the loser from the replay where it knows one (not in its last round, nor after a draw),
-- else from the round as it was fought again.
local function RoundLosers(options, winner)
    if options.playback then
        local _, loser = Replay.GetRoundResult()
        if loser then
            return { loser }
        end
    end
    if winner then
        return { 1 - winner }
    end
    return { 0, 1 }
end

-- Whether the match is over after the round: a playback ends with the replay's last round, a
-- recording when a team has nobody left; both at the round limit.
local function TeamMatchIsOver(options)
    if Battle.Round() >= kTeamMatchRoundLimit then
        return true
    end
    if options.playback and Replay.IsReplayRecordFinalRound() then
        return true
    end
    return Battle.TeamAvailableMemberCount(0) == 0 or Battle.TeamAvailableMemberCount(1) == 0
end

-- One round of the team match; answers nil, or the reason it could not be fought.
local function PlayTeamRound(options, roundTime)
    Battle.InitializeRound(roundTime)
    local failure = RestartScene(options)
    if failure then
        return failure
    end
    StartReplayRound(options)
    local winner = PlayRound(options)
    Replay.StopReplayRecord()
    if winner then
        Battle.IncrementWinCount(winner)
    end
    for _, side in ipairs(RoundLosers(options, winner)) do
        Battle.TeamRetireFrontMember(side)
    end
    return nil
end

-- Plays a recorded (scene mode "online") or played-back (scene mode "replay") team match and
-- answers the winning side, nil when both teams ran out together (or a playback ended with
-- members on both sides); nil and the reason when a round could not be fought.
-- options: playback = true to play the replay in hand back, else a recording of teams = {side 0's
-- fighter ids, side 1's} in colours (nil: each side's own colour) on the stage (nil: the demo's);
-- scene = the battle scene (Start, IsRunning, IsReady, Dispose).
function Match.PlayTeamMatch(options)
    StartTeamGame()
    FormTeamMatchTeams(options)
    Battle.InitializeSingleBattleMode()
    Battle.InitializeStage()
    -- Both directions play rounds of the recording's length.
    local roundTime = Replay.GetReplayRoundTime()
    repeat
        local failure = PlayTeamRound(options, roundTime)
        if failure then
            options.scene:Dispose()
            return nil, failure
        end
        local over = TeamMatchIsOver(options)
        Battle.RoundIncrement()
    until over
    options.scene:Dispose()
    local left0, left1 = Battle.TeamAvailableMemberCount(0), Battle.TeamAvailableMemberCount(1)
    if left0 > 0 and left1 == 0 then
        return 0
    elseif left1 > 0 and left0 == 0 then
        return 1
    end
    return nil
end

-- Leaves a match at once, wherever it stands (a demonstration left by start): the round timer
-- stops, the fighters are locked and the battle scene ends. Harmless after a match's own end.
function Match.Leave(options)
    Battle.RoundTimeCountDown(false)
    Battle.FighterOperationLock(true)
    if options.scene:IsRunning() then
        options.scene:Dispose()
    end
end

-- Plays the match (`play`, Match.Play or Match.PlayTeamMatch, with the options) in a coroutine of
-- its own, resumed once a frame, until it ends or `left()` holds after a frame; then the match is
-- left (Match.Leave). An error of the match is raised. Answers true and the match's answers once it
-- ended, false once it was left.
function Match.PlayUntilLeft(play, options, left)
    local match = coroutine.create(play)
    while true do
        local resumed, winner, failure = coroutine.resume(match, options)
        if not resumed then
            error(winner)
        end
        if coroutine.status(match) == "dead" then
            Match.Leave(options)
            return true, winner, failure
        end
        coroutine.yield()
        if left() then
            Match.Leave(options)
            return false
        end
    end
end
