-- The demo game's menus: the title's test pattern, the main menu with its pages and the character
-- select.
Menu = {}

-- Shows the test pattern while the test switch or any player's select button (Backspace on the
-- keyboard) is held, and the title otherwise.
function Menu.UpdateTestPattern(shown)
    local wanted = KZR.PushedTestSwitch() or KZR.AnyUserOperation("select", true)
    if wanted and not shown then
        SceneConfig.test_mode_scene:Start()
    elseif shown and not wanted then
        SceneConfig.test_mode_scene:Dispose()
    end
    return wanted
end

-- The character select: each side puts a team of three together on the grid of
-- GameConfig.CharacterSelectTable with a random cell after its fighters. A person's side reads its
-- own user's buttons: left and right move the cursor, up and down change the colour, light punch
-- or start decides the cursor's fighter in the cursor's colour, heavy punch takes the last decided
-- member back (with none decided it leaves the select), select edits the colours of the cursor's
-- fighter. The computer's team is drawn at random once the person's is complete. With both teams
-- complete the screen holds, then the match begins.
-- The screen is the scene of the fighters' renders and the select movie; the fighter-render nodes
-- and the movie follow the sides through the "Battle" team functions and UI events.

-- The random cell's fighter: the team draws one of the grid's fighters it does not hold yet.
local kRandomFighter = -1
local kTeamSize = 3
-- The match's computer side that stands for both sides.
local kBothSides = 2
-- The colours up and down step through: the ten standard ones, then in a game with the colour edit
-- the fighter's custom ones, its slots (data/script/colour_edit.lua, loaded after this file).
local kStandardColourCount = 10
local function ColourCount()
    return kStandardColourCount + (ColourEdit and ColourEdit.slot_count or 0)
end
-- Frames the screen holds once both teams are complete.
local kHoldFrames = 120
-- The movie's screen script; without the renders' scene the select shows the movie alone. It
-- draws under the fade pane, so that the screen fades in and out with it.
local kSelectMovie = "chara_select.lua"
local kMoviePriority = -1
-- The UI events of the select: the movie's cursor (side, cell, colour, computer-driven), a
-- cursor's fighter, a complete team, the renders' slide in (side, member) and out.
local kCursorEvent = "eventCharaSelCursor"
local kCurrentAvatarEvent = "NodeEventCharaSelCurrentAvatar"
local kFixTeamEvent = "NodeEventCharaSelFixTeamMember"
local kPlayStartEvent = "NodeEventCharaSelPlayStart"
local kPlayEndEvent = "NodeEventUIPlayEnd"

-- The grid's cells: the fighters of the table, then the random cell.
local function GridCells()
    local cells = {}
    for _, fighter in ipairs(GameConfig.CharacterSelectTable) do
        cells[#cells + 1] = fighter
    end
    cells[#cells + 1] = kRandomFighter
    return cells
end

-- The select's scene: the renders' scene, else a scene of the movie alone (declared once), else
-- none (a program without movie nodes selects unseen).
local function SelectScene()
    local scene = rawget(SceneConfig, "chara_select_scene") or rawget(SceneConfig, "chara_select_movie_scene")
    if scene or not rawget(SceneConfig, "GfxNode") then
        return scene
    end
    SceneConfig.chara_select_movie_scene = SceneConfig.DeclScene{
        SceneConfig.GfxNode{config = kSelectMovie, priority = kMoviePriority},
    }
    return SceneConfig.chara_select_movie_scene
end

-- The side's cursor as the movie shows it.
local function ShowCursor(state)
    KZR.UIEvent(kCursorEvent, state.side, state.cell, state.colour, state.user == nil)
end

-- The side's cursor's fighter to the renders; the random cell shows none.
local function PutFighter(state)
    local fighter = state.cells[state.cell]
    Battle.UICurrentAvatar(state.side, fighter)
    if fighter == kRandomFighter then
        KZR.UIEvent(kCurrentAvatarEvent, state.side)
    end
end

-- The side's cursor's colour to the renders.
local function PutColour(state)
    Battle.UICurrentColorVariation(state.side, state.colour)
end

-- Moves the cursor by the step (wrapping round the grid).
local function Move(state, step)
    state.cell = (state.cell - 1 + step) % #state.cells + 1
    PutFighter(state)
    ShowCursor(state)
end

-- Changes the colour by the step (wrapping round the colours).
local function Recolour(state, step)
    state.colour = (state.colour + step) % ColourCount()
    PutColour(state)
    ShowCursor(state)
end

-- The side's whole cursor again: its fighter and its colour.
local function SendCursor(state)
    PutFighter(state)
    PutColour(state)
    ShowCursor(state)
end

-- Whether the side's team has all its members.
local function TeamIsComplete(state)
    return Battle.TeamMemberCount(state.side) >= kTeamSize
end

-- Decides the cursor's fighter (a fighter the team already holds cannot join again); the third
-- member completes the team.
local function Decide(state)
    local fighter = state.cells[state.cell]
    if fighter ~= kRandomFighter and Battle.TeamIsContains(state.side, fighter) then
        return
    end
    Battle.TeamAppendMember(state.side)
    if TeamIsComplete(state) then
        KZR.UIEvent(kFixTeamEvent, state.side)
    end
    ShowCursor(state)
end

-- Takes the last decided member back: the team is formed again without it.
local function Cancel(state)
    local kept = {}
    for index = 0, Battle.TeamMemberCount(state.side) - 2 do
        kept[#kept + 1] = { Battle.TeamMember(state.side, index) }
    end
    Battle.TeamDisband(state.side)
    for _, member in ipairs(kept) do
        Battle.TeamAppendMember(state.side, member[1], member[2])
    end
    SendCursor(state)
end

-- Heavy punch: the last decided member back, or with none decided the select's end.
local function CancelOrLeave(state)
    if Battle.TeamMemberCount(state.side) == 0 then
        return "leave"
    end
    Cancel(state)
end

-- The computer's team: three random picks from the grid, on its random cell.
local function DrawComputerTeam(state)
    state.cell = #state.cells
    Battle.UICurrentAvatar(state.side, kRandomFighter)
    for _ = 1, kTeamSize do
        Battle.TeamAppendMember(state.side)
    end
    KZR.UIEvent(kFixTeamEvent, state.side)
    ShowCursor(state)
end

-- The colour edit of the cursor's fighter, opened on the cursor's colour, when the game has it;
-- the renders and the movie get both cursors again afterwards.
local function EditColours(state, sides)
    local fighter = state.cells[state.cell]
    if not ColourEdit or fighter == kRandomFighter then
        return
    end
    ColourEdit.Run(state.side, fighter, state.colour)
    for _, other in ipairs(sides) do
        SendCursor(other)
    end
end

-- The buttons of a person's side with an incomplete team, in the order they are looked at, and
-- what each does; "leave" ends the select.
local kButtons = {
    { name = "left", act = function(state) Move(state, -1) end },
    { name = "right", act = function(state) Move(state, 1) end },
    { name = "up", act = function(state) Recolour(state, 1) end },
    { name = "down", act = function(state) Recolour(state, -1) end },
    { name = "battle_lp", act = Decide },
    { name = "start", act = Decide },
    { name = "battle_hp", act = function(state) return CancelOrLeave(state) end },
    { name = "select", act = EditColours },
}

-- One frame of a person's side: the first of its buttons newly pressed acts.
local function UpdateSide(state, sides)
    for _, button in ipairs(kButtons) do
        if KZR.UserOperation(button.name, state.user) then
            return button.act(state, sides)
        end
    end
end

-- The sides: a person's side reads the user of its own number; a computer-driven one (the
-- match's computer side, or both for kBothSides) reads none. Side 0's cursor starts on the first
-- cell and side 1's on the last fighter, each in its own colour.
local function NewSides(computer)
    local cells = GridCells()
    local sides = {}
    for side = 0, 1 do
        local computerDriven = computer == side or computer == kBothSides
        sides[#sides + 1] = {
            side = side,
            user = not computerDriven and side or nil,
            cells = cells,
            cell = side == 0 and 1 or #cells - 1,
            colour = side,
        }
    end
    return sides
end

-- Brings the screen up: empty teams, the random picks' fighters, the scene, both cursors, the
-- renders sliding in, the fade.
local function Open(sides, scene)
    Battle.InstallRandomSelectAvatarSet(GameConfig.CharacterSelectTable)
    for _, state in ipairs(sides) do
        Battle.TeamDisband(state.side)
    end
    if scene then
        StartScene(scene, "the character select")
    end
    for _, state in ipairs(sides) do
        SendCursor(state)
        KZR.UIEvent(kPlayStartEvent, state.side, 0)
    end
    KZR.FadeIn(GameConfig.title_fade_frames)
end

-- Takes the screen down: the renders slide out under the fade.
local function Close(scene)
    KZR.UIEvent(kPlayEndEvent)
    FadeOutAndEnd(scene)
end

-- The match's teams: each side's fighters and colours in the order they were decided.
local function ChosenTeams(match)
    match.teams, match.colours = {}, {}
    for side = 0, 1 do
        local fighters, colours = {}, {}
        for index = 0, Battle.TeamMemberCount(side) - 1 do
            fighters[#fighters + 1], colours[#colours + 1] = Battle.TeamMember(side, index)
        end
        match.teams[side + 1], match.colours[side + 1] = fighters, colours
    end
end

-- Runs the select for the match the title asked for ({computer = the computer-driven side, nil
-- for none}); true with match.teams and match.colours filled once both teams are complete, false
-- when a person left it.
function Menu.CharacterSelect(match)
    KZR.SetSceneMode("versus")
    local scene = SelectScene()
    local sides = NewSides(match.computer)
    Open(sides, scene)
    local held = 0
    while held < kHoldFrames do
        for _, state in ipairs(sides) do
            if state.user and not TeamIsComplete(state) and UpdateSide(state, sides) == "leave" then
                Close(scene)
                return false
            end
        end
        -- A computer-driven side draws its team once the other side's is complete or is the
        -- computer's too.
        for _, state in ipairs(sides) do
            local other = sides[2 - state.side]
            if not state.user and not TeamIsComplete(state) and (not other.user or TeamIsComplete(other)) then
                DrawComputerTeam(state)
            end
        end
        local complete = TeamIsComplete(sides[1]) and TeamIsComplete(sides[2])
        held = complete and held + 1 or 0
        coroutine.yield()
    end
    ChosenTeams(match)
    Close(scene)
    return true
end

-- The main menu: the cursor starts on the first entry; the first player's up and down move it,
-- light punch or start chooses its entry and heavy punch goes back to the title. Versus computer
-- and Versus start a match (the second player's start joins Versus); Training runs the training
-- (data/script/training.lua) and comes back; Records shows the operator bookkeeping's figures
-- beside the player's progress and online record;
-- Replays lists the saved replays to play or delete; Online opens the Online page of rooms and
-- online matches (data/script/online.lua); Rankings shows the leaderboards and plays the replays
-- shared on them; Options sets the owner settings; Exit quits the game. Every page
-- returns to the menu with heavy punch. The screen is the menu movie, sent its entries, cursor,
-- pages and sounds as UI events; the page shown stays in Menu.page.

-- The user who runs the menu.
local kMenuUser = 0
-- The menu movie's UI events: an entry's label, the cursor's entry, the page shown, the options'
-- row and values, the sound of a step.
local kEntryEvent = "eventMenuEntry"
local kMenuCursorEvent = "eventMenuCursor"
local kPageEvent = "eventMenuPage"
local kOptionsEvent = "eventMenuOptions"
local kSoundEvent = "eventMenuSound"

-- The options' rows in order, each an owner setting ("OwnerSetting" getter-setter) the page reads
-- and sets: the volumes step within 0 to 20 and are put in force at once through their sound-kit
-- `parameter` (voice chat's has none: its playback reads the setting when voice chat starts); the
-- other rows step through their choices (`values`, each shown as its `names` entry). A row holding
-- a value its choices do not list shows the number and steps to the first choice. The display
-- mode takes effect at the next start: the page says so while the mode chosen is not the one the
-- profile held at start (Menu.startDisplayMode, kept by main.lua), which the game runs in.
local kVolumeMax = 20
local kUntimed = 0
-- The display modes: any other value than a window's starts the game full screen.
local kWindowed, kFullScreen = 0, 1
-- The page's note while the display mode chosen is not the one the game started in.
local kDisplayModeNote = "@UI_THE_DISPLAY_MODE_TAKES_EFFECT_AT_THE_NEXT_START"
local kOptionRows = {
    { setting = "BGMVolume", volume = true, parameter = "volume_parameter_bgm" },
    { setting = "SEVolume", volume = true, parameter = "volume_parameter_se" },
    { setting = "VOICEVolume", volume = true, parameter = "volume_parameter_voice" },
    { setting = "VOICECHATVolume", volume = true },
    { setting = "BattleRoundTime", values = { 30, 45, 60, 99, kUntimed },
      names = { [kUntimed] = "∞" } },
    { setting = "Round", values = { 1, 2, 3 } },
    { setting = "DisplayMode", values = { kWindowed, kFullScreen },
      names = { [kWindowed] = "@UI_WINDOWED", [kFullScreen] = "@UI_FULL_SCREEN" } },
    -- The languages the menu's fonts can show: English and French (data/ui/translate.lua's "en"
    -- and "fr").
    { setting = "Language", values = { 1, 4 }, names = { [1] = "ENGLISH", [4] = "FRANÇAIS" } },
}

-- The user whose start begins a match, the sides that start with it (each played by the user of
-- its own number) and the computer-driven side of that match.
local kVersusComputer = { user = 0, sides = { 0 }, computer = 1 }
local kVersusPlayers = { user = 1, sides = { 0, 1 }, computer = nil }

-- Whether the menu's user newly pressed the button.
local function Pressed(name)
    return KZR.UserOperation(name, kMenuUser)
end

-- Whether the menu's user chose: light punch or start.
local function Chosen()
    return Pressed("battle_lp") or Pressed("start")
end

-- The movie's sound of a step: "cursor", "decide" or "cancel".
local function Sound(kind)
    KZR.UIEvent(kSoundEvent, kind)
end

-- Shows the page; `title` and `body` fill a note page (with `note` its help line, heavy punch going
-- back when none) and with `note` the records page.
local function ShowPage(page, title, body, note)
    KZR.UIEvent(kPageEvent, page, title, body, note)
end

-- Whether the menu's user pressed heavy punch to go back; it is heard with its sound.
local function WentBack()
    if not Pressed("battle_hp") then
        return false
    end
    Sound("cancel")
    return true
end

-- Yields until heavy punch goes back.
local function WaitForBack()
    repeat
        coroutine.yield()
    until WentBack()
end

-- Starts the sides of a start, each with the user of its own number; false when the credit line
-- does not let one of them start (the sides are ready again then).
local function StartSides(start)
    for _, side in ipairs(start.sides) do
        if not KZR.ArcadeGameStart(side, side) then
            for other = 0, 1 do
                Battle.GameState(other, "ready")
            end
            return false
        end
    end
    return true
end

-- Versus computer: the first player against the computer, when the credit line lets side 0 start.
local function VersusComputer(entry, match)
    if not StartSides(kVersusComputer) then
        Sound("cancel")
        return
    end
    match.computer = kVersusComputer.computer
    return "match"
end

-- Versus: waits for the second player's start (heavy punch goes back), then both sides start.
local function VersusPlayers(entry, match)
    Menu.page = entry.id
    ShowPage("versus")
    while true do
        coroutine.yield()
        if WentBack() then
            return
        end
        if KZR.UserOperation("start", kVersusPlayers.user) then
            if StartSides(kVersusPlayers) then
                Sound("decide")
                match.computer = kVersusPlayers.computer
                return "match"
            end
            Sound("cancel")
        end
    end
end

-- A page of what is not there yet: the entry's name and what comes there.
local function NotYet(entry)
    Menu.page = entry.id
    ShowPage("note", entry.label, Translated("UI_NOT_YET") .. "\n\n" .. Translated(entry.coming))
    WaitForBack()
end

-- The row's setting now.
local function OptionValue(option)
    return OwnerSetting[option.setting]()
end

-- The row's value as the movie shows it: a volume's number, else the choice's name.
local function OptionText(option)
    local value = OptionValue(option)
    return option.names and option.names[value] or tostring(value)
end

-- The page's note on the display mode: said while the mode chosen is not the one the game started
-- in (a start before the profile was read counts as full screen, as the profile's default).
local function DisplayModeNote()
    local chosenFullScreen = OwnerSetting.DisplayMode() ~= kWindowed
    local startedFullScreen = Menu.startDisplayMode ~= kWindowed
    return chosenFullScreen ~= startedFullScreen and kDisplayModeNote or ""
end

-- The options as the movie shows them: the cursor's row, every row's value and the page's note.
local function ShowOptions(row)
    local texts = {}
    for index, option in ipairs(kOptionRows) do
        texts[index] = OptionText(option)
    end
    texts[#kOptionRows + 1] = DisplayModeNote()
    KZR.UIEvent(kOptionsEvent, row, unpack(texts))
end

-- The value a step of the row moves to from its value: a volume held within 0 to 20, a choice
-- held within its list (a value the list lacks goes to the first choice).
local function SteppedValue(option, value, step)
    if option.volume then
        return math.max(0, math.min(kVolumeMax, value + step))
    end
    local values = option.values
    for index, choice in ipairs(values) do
        if choice == value then
            return values[math.max(1, math.min(#values, index + step))]
        end
    end
    return values[1]
end

-- Changes the row's setting by the step and puts a volume in force; false when it is already at
-- its end.
local function ChangeOption(row, step)
    local option = kOptionRows[row]
    local before = OptionValue(option)
    local after = SteppedValue(option, before, step)
    if after == before then
        return false
    end
    OwnerSetting[option.setting](after)
    if option.parameter then
        Wwise.SetRTPC(option.parameter, after)
    end
    return true
end

-- The menu's screen started afresh, so that the texts its movie was built with come in the language
-- chosen now.
local function RestartMenuScreen()
    local scene = rawget(SceneConfig, "main_menu_scene")
    if not scene then
        return
    end
    FadeOutAndEnd(scene)
    StartScene(scene, "the main menu")
    KZR.FadeIn(GameConfig.title_fade_frames)
end

-- The options: up and down choose a row, left and right change its setting, heavy punch goes back
-- (the settings are saved when one changed). A new language restarts the menu's screen in it at
-- once, the page shown again on the same row, so that its labels read in the language chosen.
local function Options(entry)
    Menu.page = entry.id
    local row = 1
    local changed = false
    local language = OwnerSetting.Language()
    ShowPage("options")
    ShowOptions(row)
    while true do
        coroutine.yield()
        if WentBack() then
            if changed then
                SaveOwnerSettings()
            end
            return
        end
        local step = (Pressed("down") and 1) or (Pressed("up") and -1) or 0
        local change = (Pressed("right") and 1) or (Pressed("left") and -1) or 0
        if step ~= 0 then
            row = (row - 1 + step) % #kOptionRows + 1
            Sound("cursor")
            ShowOptions(row)
        elseif change ~= 0 and ChangeOption(row, change) then
            changed = true
            Sound("cursor")
            if OwnerSetting.Language() ~= language then
                language = OwnerSetting.Language()
                Menu.page = nil
                RestartMenuScreen()
                Menu.page = entry.id
                ShowPage("options")
            end
            ShowOptions(row)
        end
    end
end

-- Online: the Online page (data/script/online.lua) runs in the menu's screen and comes back; a game
-- without the online flow's script or the "Online" library shows what comes there.
local function PlayOnline(entry)
    if not rawget(_G, "OnlinePlay") or not rawget(_G, "Online") then
        return NotYet(entry)
    end
    Menu.page = entry.id
    OnlinePlay.Run(kMenuUser)
end

-- Exit: the game quits as the program's own quit does.
local function Exit(entry)
    Menu.page = entry.id
    KZR.FadeOut(GameConfig.title_fade_frames)
    KZR.ExitGame()
    while true do
        coroutine.yield()
    end
end

-- Training: the training runs in place of the menu's screen, which comes back after it (a game
-- without the training's script shows what comes there).
local function Train(entry)
    if not Training then
        return NotYet(entry)
    end
    Menu.page = entry.id
    Training.Run(rawget(SceneConfig, "main_menu_scene"))
    KZR.SetSceneMode("main")
end

-- The menu's scene; a program without movie nodes runs the menu unseen.
local function MenuScene()
    return rawget(SceneConfig, "main_menu_scene")
end

-- ---- Replays ----
-- The saved replays, newest first, one line each: the date and time it was saved, the players'
-- names (when the replay has them) and both teams' fighters. Up and down choose a replay; light
-- punch or start offers to play or delete it (delete asks again); heavy punch goes back. A replay
-- that cannot be played says so and the list stays. Only online matches are recorded: the page
-- says so under the list, and its empty text too.

-- The page's title, the line of an empty list, the line of which matches are kept, and the lines
-- of the list shown at once; the help line while there is a replay or a choice to pick, and while
-- a deletion is asked.
local kReplaysTitle = "@UI_REPLAYS"
local kNoReplays = "UI_NO_REPLAYS"
local kReplaysKept = "UI_REPLAYS_KEPT"
local kChooseHelp = "@UI_UP_DOWN_CHOOSE_LP_START_DECIDE_HP_BACK"
local kDeleteHelp = "@UI_DELETE_KEYS"
local kReplayRows = 8
-- The demo fighters' names by fighter id; an id the demo does not have shows as its number.
local kFighterNames = { [0] = "ARO", [1] = "BRAKKA", [2] = "SIV" }
-- The menu's music, which comes back after a replay.
local kMenuMusic = "bgm_title"
-- A member record without a fighter.
local kNoMember = -1
-- The choices for a replay, in order.
local kReplayChoices = { "PLAY", "DELETE" }

-- The team's fighters' names, the members without a fighter left out.
local function TeamNames(ids)
    local names = {}
    for _, id in ipairs(ids) do
        if id ~= kNoMember then
            names[#names + 1] = kFighterNames[id] or tostring(id)
        end
    end
    return table.concat(names, " ")
end

-- The replay's line: "2024-05-01 12:34  ARO BRAKKA SIV vs SIV ARO BRAKKA", with the players'
-- names before the teams when it has them.
local function ReplayLine(position)
    local year, month, day, hour, minute = Replay.GetReplaySaveTime(position)
    local ids = { Replay.GetReplayAvatarMember(position) }
    local name0, name1 = Replay.GetReplayOnlineUserName(position)
    local players = ""
    if name0 ~= "" or name1 ~= "" then
        players = (name0 ~= "" and name0 or "-") .. " vs " .. (name1 ~= "" and name1 or "-") .. "  "
    end
    return string.format("%04d-%02d-%02d %02d:%02d  %s%s vs %s", year, month, day, hour, minute, players,
        TeamNames({ ids[1], ids[2], ids[3] }), TeamNames({ ids[4], ids[5], ids[6] }))
end

-- The list with the cursor's replay marked, kReplayRows lines around it, the line of which matches
-- are kept under it, and a note under that when given.
local function ShowReplays(cursor, note)
    local count = Replay.TotalReplayCount()
    if count == 0 then
        ShowPage("note", kReplaysTitle, Translated(kNoReplays))
        return
    end
    local first = math.max(0, math.min(cursor - math.floor(kReplayRows / 2), count - kReplayRows))
    local lines = {}
    for position = first, math.min(first + kReplayRows, count) - 1 do
        lines[#lines + 1] = (position == cursor and "> " or "  ") .. ReplayLine(position)
    end
    lines[#lines + 1] = ""
    lines[#lines + 1] = Translated(kReplaysKept)
    if note then
        lines[#lines + 1] = ""
        lines[#lines + 1] = note
    end
    ShowPage("note", kReplaysTitle, table.concat(lines, "\n"), kChooseHelp)
end

-- Shows the choices under the replay's line, the row's marked.
local function ShowReplayChoices(position, row)
    local lines = { ReplayLine(position), "" }
    for index, choice in ipairs(kReplayChoices) do
        lines[#lines + 1] = (index == row and "> " or "  ") .. Translated("UI_" .. choice)
    end
    ShowPage("note", kReplaysTitle, table.concat(lines, "\n"), kChooseHelp)
end

-- Offers the choices for the replay; answers the one chosen, nil when heavy punch went back.
local function ChooseReplayAction(position)
    local row = 1
    ShowReplayChoices(position, row)
    while true do
        coroutine.yield()
        if WentBack() then
            return nil
        end
        local step = (Pressed("down") and 1) or (Pressed("up") and -1) or 0
        if step ~= 0 then
            row = (row - 1 + step) % #kReplayChoices + 1
            Sound("cursor")
            ShowReplayChoices(position, row)
        elseif Chosen() then
            Sound("decide")
            return kReplayChoices[row]
        end
    end
end

-- Asks whether to delete the replay; true when light punch or start said so.
local function ConfirmDelete(position)
    ShowPage("note", kReplaysTitle, Translated("UI_DELETE_REPLAY") .. "\n\n" .. ReplayLine(position), kDeleteHelp)
    while true do
        coroutine.yield()
        if WentBack() then
            return false
        end
        if Chosen() then
            Sound("decide")
            return true
        end
    end
end

-- Plays a replay in place of the menu's screen, which comes back after it: `play` plays it and
-- answers whether it was played and, when not, the message for the player. Answers that message,
-- nil once played.
local function WatchReplay(play)
    local scene = MenuScene()
    FadeOutAndEnd(scene)
    local played, message = play()
    KZR.SetSceneMode("main")
    if scene then
        StartScene(scene, "the main menu")
    end
    if played then
        PlayMusic(kMenuMusic)
    end
    KZR.FadeIn(GameConfig.title_fade_frames)
    return message
end

-- The replays' page; heavy punch goes back to the menu.
local function Replays(entry)
    Menu.page = entry.id
    local cursor = 0
    local note = nil
    ShowReplays(cursor, note)
    while true do
        coroutine.yield()
        local count = Replay.TotalReplayCount()
        local step = (Pressed("down") and 1) or (Pressed("up") and -1) or 0
        if WentBack() then
            return
        elseif count > 0 and step ~= 0 then
            cursor = (cursor + step) % count
            note = nil
            Sound("cursor")
            ShowReplays(cursor, note)
        elseif count > 0 and Chosen() then
            Sound("decide")
            local action = ChooseReplayAction(cursor)
            note = nil
            if action == "PLAY" then
                note = WatchReplay(function() return PlayReplay(cursor) end)
                Menu.page = entry.id
            elseif action == "DELETE" and ConfirmDelete(cursor) then
                DeleteReplay(cursor)
            end
            cursor = math.max(0, math.min(cursor, Replay.TotalReplayCount() - 1))
            ShowReplays(cursor, note)
        end
    end
end

-- ---- Records ----
-- The records page: the bookkeeping's figures of the record every count goes to (ring 0, offset
-- 0), read afresh each time the page opens: plays, play time, coins, continues, time-ups, round
-- ends, the active rate and the demo's fighters most used first; beside them the player's progress
-- and online record, which the menu movie reads through its "game" table. Opening the page brings
-- the online device up; while the page shows, the account is confirmed and its statistics asked
-- for until they arrive, and the page is shown again whenever the account's readiness changes
-- (the record is refreshed when the statistics arrive). Heavy punch goes back.

-- The bookkeeping's ring and offset of the record the counts go to.
local kCurrentRing, kCurrentOffset = 0, 0
-- Each side's coin counters (2 x side + chute), and the colours a fighter's use is counted in.
local kSideCoinCounters = { [0] = { 0, 1 }, [1] = { 2, 3 } }
local kCountedColours = 10

-- The bookkeeping's text of the current record, without its ending newline.
local function Figure(name, ...)
    local text = BookKeeping[name](kCurrentRing, kCurrentOffset, ...)
    return (string.gsub(text, "\n$", ""))
end

-- The side's coins over its chutes.
local function SideCoins(side)
    local coins = 0
    for _, which in ipairs(kSideCoinCounters[side]) do
        coins = coins + tonumber(Figure("GetCoinIn", which))
    end
    return coins
end

-- The fighter's use in every counted colour.
local function FighterUse(fighter)
    local uses = 0
    for colour = 0, kCountedColours - 1 do
        uses = uses + BookKeeping.GetUsedAvatarAndColor(fighter, colour)
    end
    return uses
end

-- The select's fighters with their use, most used first (the lower id first when equal):
-- "ARO 3  SIV 1  BRAKKA 0".
local function MostUsedFighters()
    local ranked, seen = {}, {}
    for _, fighter in ipairs(GameConfig.CharacterSelectTable) do
        if not seen[fighter] then
            seen[fighter] = true
            ranked[#ranked + 1] = { fighter = fighter, uses = FighterUse(fighter) }
        end
    end
    table.sort(ranked, function(a, b)
        if a.uses ~= b.uses then
            return a.uses > b.uses
        end
        return a.fighter < b.fighter
    end)
    local shown = {}
    for _, entry in ipairs(ranked) do
        shown[#shown + 1] = (kFighterNames[entry.fighter] or tostring(entry.fighter)) .. " " .. entry.uses
    end
    return table.concat(shown, "  ")
end

-- The page's lines in order: each a label and its figures.
local kRecordLines = {
    { label = "UI_PLAYS", figures = function()
        return "1P " .. Figure("GetPlayCount1P") .. "  2P " .. Figure("GetPlayCount2P")
    end },
    { label = "UI_PLAY_TIME", figures = function() return Figure("GetPlayTime") end },
    { label = "UI_AVERAGE_PLAY_TIME", figures = function() return Figure("GetAveragePlayTime") end },
    { label = "UI_COINS", figures = function() return "1P " .. SideCoins(0) .. "  2P " .. SideCoins(1) end },
    { label = "UI_CONTINUES", figures = function()
        return "1P " .. Figure("GetContinue1P") .. "  2P " .. Figure("GetContinue2P")
    end },
    { label = "UI_TIME_UPS", figures = function()
        return Translated("UI_HUMAN") .. " " .. Figure("GetHumanTimeUp") .. "  " .. Translated("UI_CPU") .. " " ..
            Figure("GetCpuTimeUp")
    end },
    { label = "UI_ROUND_ENDS_HUMAN", figures = function() return Figure("GetHumanEndRound") end },
    { label = "UI_ROUND_ENDS_CPU", figures = function() return Figure("GetCpuEndRound") end },
    { label = "UI_ACTIVE_RATE", figures = function() return Figure("GetActiveRates") end },
    { label = "UI_MOST_USED", figures = MostUsedFighters },
}

-- The account's readiness for the online record and the line the page shows for it: signed out
-- (also in a program without the "Online" library), signed in while the statistics have not
-- arrived, or ready (no line).
local kOnlineNotes = {
    signed_out = "@UI_ONLINE_SIGNED_OUT",
    waiting = "@UI_ONLINE_WAITING",
    ready = "",
}

-- The account's readiness now; the statistics are asked for while they have not arrived.
local function OnlineReadiness()
    local online = rawget(_G, "Online")
    if not online then
        return "signed_out"
    end
    online.AccountConfirm()
    if online.AccountStatus() ~= "online" or online.AccountLastError() == "no_online_account" then
        return "signed_out"
    end
    return online.CheckUserStats(true) and "ready" or "waiting"
end

-- The bookkeeping's lines, each a label and its figures parted by a tab: the page shows them in two
-- columns.
local function BookkeepingText()
    local lines = {}
    for _, line in ipairs(kRecordLines) do
        lines[#lines + 1] = Translated(line.label) .. "\t" .. line.figures()
    end
    return table.concat(lines, "\n")
end

-- The records' page, shown again when the account's readiness changes; heavy punch goes back to
-- the menu.
local function Records(entry)
    Menu.page = entry.id
    local online = rawget(_G, "Online")
    if online then
        online.DeviceUp()
    end
    local book = BookkeepingText()
    local shown = nil
    repeat
        local readiness = OnlineReadiness()
        if readiness ~= shown then
            shown = readiness
            ShowPage("records", entry.label, book, kOnlineNotes[readiness])
        end
        coroutine.yield()
    until WentBack()
end

-- ---- Rankings ----
-- The leaderboards, one board at a time: the player rank, the total wins and the month's wins.
-- The page shows ten rows at most, each with its rank, player, score, icon and a mark when a replay
-- is shared on it, the player's own row highlighted. Left and right switch the board; up and down
-- move the cursor by a row (the list scrolls at the page's ends), start and select by a page; light
-- kick shows the player's friends only, or everybody again; heavy kick jumps to the player's own
-- row; light punch on a row with a replay downloads it and plays it back as the Replays page does;
-- heavy punch goes back. The rows come through the browse of the "Online" library, which the menu
-- movie reads through its "game" table. Without a signed-in account (or the online service) the
-- page says so. Leaving the page lets the boards go.

-- The boards in the order left and right step through them: the browse's index and the title.
local kBoards = {
    { index = 0, title = "@UI_PLAYER_RANK" },
    { index = 1, title = "@UI_TOTAL_WINS" },
    { index = 2, title = "@UI_MONTHLY_WINS" },
}
-- The menu movie's event of the page.
local kRankingEvent = "eventRankingPage"
-- The browse's status: no board, a read under way, the page shown.
local kRankingNoView, kRankingReading, kRankingShown = 0, 1, 2
-- The rows a page shows at most.
local kRankingPageRows = 10
-- The replay download's state under way and with its data waiting, and its error for a file that
-- arrived but is no replay this game can read.
local kDownloading, kDownloaded = 1, 2
local kDownloadRefused = 1
-- Frames a download may take before the page gives up on it.
local kDownloadFrames = 30 * 60
-- The page's lines: signed out, a read under way, a download under way, and what came of one.
local kRankingLines = {
    signed_out = "@UI_RANKINGS_SIGNED_OUT",
    loading = "@UI_LOADING",
    downloading = "@UI_DOWNLOADING",
    no_replay = "@UI_NO_REPLAY_ON_ROW",
    no_own_row = "@UI_NO_OWN_ROW",
    stopped = "@UI_DOWNLOAD_STOPPED",
    late = "@UI_DOWNLOAD_LATE",
    damaged = "@UI_REPLAY_DAMAGED",
    unplayable = "@UI_REPLAY_UNPLAYABLE",
}
-- The online errors' names by code, as a read's or a download's error gives it; the online page
-- (data/script/online.lua) words them.
local kRankingErrorNames = {
    "invalid", "unknown", "net_condition", "signed_out", "no_playable", "server_lost", "server_busy",
}

-- The error code in words.
local function RankingErrorWords(code)
    return OnlinePlay.ErrorText(kRankingErrorNames[code] or "unknown")
end

-- The page's line: a note when there is one, else the browse's status or its last read's error.
local function RankingLine(status, note)
    if note then
        return note
    end
    local failure = Online.RankingLastError()
    if failure ~= 0 then
        return Translated("UI_RANKINGS_UNREAD") .. " " .. RankingErrorWords(failure)
    end
    return status == kRankingReading and kRankingLines.loading or ""
end

-- Shows the page as it stands when anything of it changed since it was last shown (or with
-- view.shown cleared): the board's title, the browse's status and the page's line, the page's
-- first position, row count and the list's length, the friends filter and the cursor's row. The
-- movie reads the rows itself.
local function ShowRankings(view)
    local status = Online.RankingStatus()
    local friends = Online.RankingIsFriendFilter() and 1 or 0
    local values = { kBoards[view.board].title, status, RankingLine(status, view.note), Online.RankingViewPosition(),
        Online.RankingViewRange(), Online.RankingScrollSize(), friends, view.cursor }
    local key = table.concat(values, "\n")
    if key ~= view.shown then
        view.shown = key
        KZR.UIEvent(kRankingEvent, unpack(values))
    end
end

-- Shows the page of a player without an account: no board, the line saying so.
local function ShowRankingsSignedOut(view)
    local key = "signed_out"
    if key ~= view.shown then
        view.shown = key
        KZR.UIEvent(kRankingEvent, kBoards[view.board].title, kRankingNoView, kRankingLines.signed_out, 0, 0, 0, 0, 0)
    end
end

-- Selects the view's board; its page is read when the rows held cannot show it.
local function SelectBoard(view)
    Online.RankingSelectViewTable(kBoards[view.board].index)
    view.cursor, view.note = 0, nil
end

-- Moves the cursor by the step: within the page, and at its ends the page by a row (as long as
-- the list goes on). Nothing moves while no page is shown.
local function MoveCursor(view, step)
    if Online.RankingStatus() ~= kRankingShown then
        return false
    end
    local range, position = Online.RankingViewRange(), Online.RankingViewPosition()
    local cursor = view.cursor + step
    if cursor >= 0 and cursor < range then
        view.cursor = cursor
    elseif cursor < 0 and position > 0 then
        Online.RankingSetViewPosition(position - 1)
    elseif cursor >= range and position + range < Online.RankingScrollSize() then
        Online.RankingSetViewPosition(position + 1)
    else
        return false
    end
    return true
end

-- Moves the page by a page's rows in the step's direction, within the list; the cursor stays on
-- the page. Nothing moves while no page is shown.
local function MovePage(view, step)
    if Online.RankingStatus() ~= kRankingShown then
        return false
    end
    local position, size = Online.RankingViewPosition(), Online.RankingScrollSize()
    local last = math.max(0, size - kRankingPageRows)
    local moved = math.max(0, math.min(last, position + step * kRankingPageRows))
    if moved == position then
        return false
    end
    Online.RankingSetViewPosition(moved)
    return true
end

-- Jumps to the player's own row, with the cursor on it; a note when the rows read do not hold it.
local function ShowOwnRow(view)
    Online.RankingSetViewToMyRecord()
    local own = Online.RankingCheckMyRecord()
    if own then
        view.cursor = own - Online.RankingViewPosition()
    else
        view.note = kRankingLines.no_own_row
    end
end

-- Plays the replay the download left in hand; the message of one that could not be played.
local function PlayDownloadedReplay()
    if PlayLoadedReplay() then
        return true
    end
    return false, kRankingLines.unplayable
end

-- Downloads the replay of the cursor's row and plays it back; answers the note that says what came
-- of it (nil once played). Heavy punch stops the wait.
local function DownloadReplay(view)
    Online.RankingReplayDownloadStart(view.cursor)
    view.note = kRankingLines.downloading
    local state = Online.RankingReplayDownloadState()
    for _ = 1, kDownloadFrames do
        if state ~= kDownloading then
            break
        end
        ShowRankings(view)
        coroutine.yield()
        if WentBack() then
            return kRankingLines.stopped
        end
        state = Online.RankingReplayDownloadState()
    end
    local failure = Online.RankingReplayDownloadError()
    if state == kDownloading then
        return kRankingLines.late
    elseif state ~= kDownloaded and failure == kDownloadRefused then
        return kRankingLines.damaged
    elseif state ~= kDownloaded then
        return Translated("UI_DOWNLOAD_FAILED") .. " " .. RankingErrorWords(failure)
    end
    Replay.SetDownloadData()
    if Replay.IsFailReplayData() then
        Replay.FinalizeReplay()
        return kRankingLines.damaged
    end
    local note = WatchReplay(PlayDownloadedReplay)
    Menu.page = view.page
    ShowPage("rankings")
    view.shown = nil
    return note
end

-- Light punch on the cursor's row: its replay downloaded and played when it has one.
local function ChooseRow(view)
    if Online.RankingStatus() ~= kRankingShown or not Online.RankingRowReplayFlg(view.cursor) then
        Sound("cancel")
        view.note = kRankingLines.no_replay
        return
    end
    Sound("decide")
    view.note = DownloadReplay(view)
end

-- The page's keys while a board shows, in the order they are looked at: each answers whether it
-- acted (the cursor's sound then; a request of its own makes its own sound).
local kRankingKeys = {
    { name = "left", act = function(view)
        view.board = (view.board - 2) % #kBoards + 1
        SelectBoard(view)
        return true
    end },
    { name = "right", act = function(view)
        view.board = view.board % #kBoards + 1
        SelectBoard(view)
        return true
    end },
    { name = "up", act = function(view) return MoveCursor(view, -1) end },
    { name = "down", act = function(view) return MoveCursor(view, 1) end },
    { name = "select", act = function(view) return MovePage(view, -1) end },
    { name = "start", act = function(view) return MovePage(view, 1) end },
    { name = "battle_lk", act = function(view)
        Online.RankingToggleFriendFilter()
        view.cursor = 0
        return true
    end },
    { name = "battle_hk", act = function(view)
        ShowOwnRow(view)
        return true
    end },
    { name = "battle_lp", act = function(view)
        ChooseRow(view)
        return nil
    end },
}

-- One frame of the page's keys: the first newly pressed acts; a key that acts clears the note.
local function UpdateRankingKeys(view)
    for _, key in ipairs(kRankingKeys) do
        if Pressed(key.name) then
            view.note = nil
            local acted = key.act(view)
            if acted == true then
                Sound("cursor")
            elseif acted == false then
                Sound("cancel")
            end
            return
        end
    end
end

-- Keeps the cursor on the page when the page has fewer rows than before.
local function ClampCursor(view)
    local range = Online.RankingViewRange()
    if Online.RankingStatus() == kRankingShown then
        view.cursor = math.max(0, math.min(view.cursor, range - 1))
    end
end

-- The rankings' page: the first board once the account is signed in, the keys while it shows;
-- heavy punch goes back to the menu, letting the boards go.
local function Rankings(entry)
    if not rawget(_G, "Online") then
        return NotYet(entry)
    end
    Menu.page = entry.id
    Online.DeviceUp()
    ShowPage("rankings")
    local view = { page = entry.id, board = 1, cursor = 0, note = nil, shown = nil }
    local selected = false
    while true do
        local signedIn = OnlineReadiness() ~= "signed_out"
        if signedIn and not selected then
            selected = true
            SelectBoard(view)
        elseif not signedIn and selected then
            selected = false
            Online.RankingReleaseView()
        end
        if selected then
            ClampCursor(view)
            ShowRankings(view)
        else
            ShowRankingsSignedOut(view)
        end
        coroutine.yield()
        if WentBack() then
            break
        end
        if selected then
            UpdateRankingKeys(view)
        end
    end
    Online.RankingReleaseView()
end

-- The menu's entries in order: what each shows and what choosing it does ("match": a match
-- begins).
local kEntries = {
    { id = "versus_computer", label = "@UI_VERSUS_COMPUTER", act = VersusComputer },
    { id = "versus", label = "@UI_VERSUS", act = VersusPlayers },
    { id = "training", label = "@UI_TRAINING", act = Train, coming = "UI_COMING_TRAINING" },
    { id = "records", label = "@UI_RECORDS", act = Records },
    { id = "replays", label = "@UI_REPLAYS", act = Replays },
    { id = "online", label = "@UI_ONLINE", act = PlayOnline, coming = "UI_COMING_ONLINE" },
    { id = "rankings", label = "@UI_RANKINGS", act = Rankings, coming = "UI_COMING_RANKINGS" },
    { id = "options", label = "@UI_OPTIONS", act = Options },
    { id = "exit", label = "@UI_EXIT", act = Exit },
}

-- Shows the menu page, its entries and the cursor on its entry (a screen that ran in the menu's
-- place, the training, started the menu's movie afresh); each entry to the menu page gives the
-- achievements earned there their chance.
local function ShowMenu(cursor)
    Menu.page = "menu"
    KZR.UnlockTrophysForMainMenu()
    for index, entry in ipairs(kEntries) do
        KZR.UIEvent(kEntryEvent, index, entry.label)
    end
    ShowPage("menu")
    KZR.UIEvent(kMenuCursorEvent, cursor)
end

-- Runs the entry under the cursor, heard with its sound: true when a match begins; else nil, with
-- the menu shown again.
local function ChooseEntry(cursor, match)
    Sound("decide")
    local entry = kEntries[cursor]
    if entry.act(entry, match) == "match" then
        return true
    end
    ShowMenu(cursor)
    return nil
end

-- The menu's entry of the Online page.
local function OnlineEntry()
    for index, entry in ipairs(kEntries) do
        if entry.id == "online" then
            return index
        end
    end
end

-- Runs the main menu for the match the title began; true with match.computer set once a match's
-- sides have started, false when the menu went back to the title. A room invitation that waits
-- chooses the Online entry, whose page joins the room.
function Menu.Main(match)
    KZR.SetSceneMode("main")
    for side = 0, 1 do
        Battle.GameState(side, "ready")
    end
    local scene = MenuScene()
    if scene then
        StartScene(scene, "the main menu")
    end
    local cursor = 1
    ShowMenu(cursor)
    KZR.FadeIn(GameConfig.title_fade_frames)
    -- true: a match begins; false: back to the title.
    local answer = nil
    while answer == nil do
        coroutine.yield()
        local step = (Pressed("down") and 1) or (Pressed("up") and -1) or 0
        if RoomInvitationWaits() then
            cursor = OnlineEntry()
            KZR.UIEvent(kMenuCursorEvent, cursor)
            answer = ChooseEntry(cursor, match)
        elseif step ~= 0 then
            cursor = (cursor - 1 + step) % #kEntries + 1
            Sound("cursor")
            KZR.UIEvent(kMenuCursorEvent, cursor)
        elseif Chosen() then
            answer = ChooseEntry(cursor, match)
        elseif WentBack() then
            answer = false
        end
    end
    Menu.page = nil
    FadeOutAndEnd(scene)
    return answer
end
