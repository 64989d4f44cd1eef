-- The demo game's menus: the title's test pattern and the character select.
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
-- The colours up and down step through.
local kColourCount = 10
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
    state.colour = (state.colour + step) % kColourCount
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

-- The colour edit of the cursor's fighter, when the game has it; the renders and the movie get
-- both cursors again afterwards.
local function EditColours(state, sides)
    local fighter = state.cells[state.cell]
    if not ColourEdit or fighter == kRandomFighter then
        return
    end
    ColourEdit.Run(state.side, fighter)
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
    KZR.FadeOut(GameConfig.title_fade_frames)
    WaitFade()
    if scene then
        scene:Dispose()
    end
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
