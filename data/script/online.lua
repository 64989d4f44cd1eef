-- The demo game's online play: the Online page, the room screen and the online match, driven
-- through the "Online" library. The page brings the online device up and confirms the account;
-- its rows create a standard, private or ranked room or find standard or ranked rooms, with the
-- room's round time and net level as options; the rooms found are listed with their measured delay
-- and light punch joins one. In a room the room screen (data/ui/online_room.gfx) follows the room's events; light punch
-- toggles readiness, heavy punch leaves, the host's light kick sends the guest away, heavy kick
-- switches voice chat with the other member on and off (leaving the room, or the other member
-- leaving, switches it off; the screen marks who is talking) and start, while the host of a private
-- room waits alone, invites the player's friends. Once both members are ready the
-- match runs: the player data is exchanged, both sides declare themselves ready to fight, the
-- lockstep starts, the match is fought and recorded, the game ends, the replay is saved and both
-- players are back in the room. The winner of a ranked match who stands among the month's first
-- hundred is offered to share the match's replay on the monthly board first (the room screen's
-- line asks and counts the seconds left; light punch shares it, heavy punch does not). A room lost
-- on the way (the other player left, the player was sent away, the service was lost) shows a note
-- and the page again. A room invitation (a friend's, or the command line's room) is joined from the
-- page, or from a room the player waits in, which the invitation has left.
-- Everything runs inside the caller's coroutine, one yield a frame. The flow's state stays in
-- OnlinePlay (state, row, line, rooms) for tools and tests to read.
OnlinePlay = {
    -- "page", "waiting", "results", "room", "match" or "note".
    state = nil,
    -- The page's row under the cursor (1 to #kRows), or the result under it in the list.
    row = 1,
    -- The page's status line: what is going on, or why the last request failed.
    line = "",
    -- The rooms the last search found, one line each.
    rooms = {},
    -- The room options the page's rows write ("MatchNewRoomOptionTable").
    options = nil,
    -- The account's state in words.
    account = "",
    -- Whether the player switched the room's voice chat on.
    voice = false,
    -- The kind of the room the player created or joined ("standard", "private" or "ranked"), or
    -- "invited" for a room joined by invitation (standard or private).
    kind = nil,
    -- What came of the last match's replay offer: nil (none offered), "shared", "refused" or the
    -- reason it was not shared in words.
    shared = nil,
}

-- The menu movie's UI events the page uses: the page shown, the Online page's contents and the
-- sound of a step ("cursor", "decide" or "cancel").
local kPageEvent = "eventMenuPage"
local kOnlinePageEvent = "eventOnlinePage"
local kSoundEvent = "eventMenuSound"
-- The room screen's line under the members: what the flow waits for.
local kRoomLineEvent = "eventOnlineRoomLine"
-- The room screen's voice switch and talking marks: the voice chat's state ("off", "on", or
-- "forbidden" by the room), then for the host and the guest 1 while that side talks, else 0.
local kRoomVoiceEvent = "eventOnlineRoomVoice"
-- The room's "voice" option that forbids voice chat.
local kVoiceForbidden = 1
-- The note page's title.
local kTitle = "@UI_ONLINE"

-- A table of texts by key, given as message ids (data/ui/translate.lua): each lookup reads the
-- text in the owner's language of the moment; a key without an id reads nil.
local function Texts(ids)
    return setmetatable({}, { __index = function(_, key)
        local id = ids[key]
        return id and Translated(id)
    end })
end

-- Frames a request to the service may take before the page gives up on it, frames the rooms found
-- may take to have their delay measured, frames the room's delay may take to be measured, frames
-- between two asks for the session with the other member, and frames each step before the match
-- may take.
local kRequestFrames = 30 * 60
local kRoomDelayFrames = 5 * 60
local kPeerDelayFrames = 5 * 60
local kSessionRetryFrames = 2 * 60
local kMatchStepFrames = 20 * 60
-- Frames after a ranked match the monthly rank may take to arrive, frames the player has to answer
-- the replay offer (no answer: not shared), frames the replay's file may take to be written or
-- deleted, and frames the sharing may take.
local kFramesPerSecond = 60
local kRankFrames = 10 * kFramesPerSecond
local kOfferFrames = 20 * kFramesPerSecond
local kReplayFileFrames = 10 * 60
local kShareFrames = 30 * 60
-- The most rooms a search asks for.
local kMaxRooms = 8
-- The members of a full room.
local kFullRoom = 2
-- The members of an online team.
local kTeamSize = 3

-- The page's rows in order: the five requests (each with its room kind and the options' room type,
-- which the options table must agree with: a room type of 2 or more makes a standard room private),
-- then the two options (each a key of the options table stepping through its `values`, shown as
-- its `names` entry).
local kStandardRoom, kPrivateRoom = 0, 2
local kRoundTimeAny = 4
local kNetLevelAny = 3
local kRows = {
    { label = "CREATE STANDARD ROOM", request = "create", kind = "standard", room_type = kStandardRoom },
    { label = "CREATE PRIVATE ROOM", request = "create", kind = "private", room_type = kPrivateRoom },
    { label = "FIND ROOMS", request = "find", kind = "standard", room_type = kStandardRoom },
    { label = "CREATE RANKED ROOM", request = "create", kind = "ranked", room_type = kStandardRoom },
    { label = "FIND RANKED ROOMS", request = "find", kind = "ranked", room_type = kStandardRoom },
    { label = "ROUND TIME", option = "round_time", values = { kRoundTimeAny, 0, 1, 2, 3 },
      names = Texts { [kRoundTimeAny] = "UI_ANY", [0] = "45", [1] = "60", [2] = "75", [3] = "99" } },
    { label = "NET LEVEL", option = "net_level", values = { kNetLevelAny, 0, 1, 2 },
      names = Texts { [kNetLevelAny] = "UI_ANY", [0] = "UI_NET_EXCELLENT", [1] = "UI_NET_GOOD_OR_BETTER",
                      [2] = "UI_NET_FAIR_OR_BETTER" } },
}

-- The rows of the round time and of the net level.
local kRoundTimeRow, kNetLevelRow = 6, 7

-- The measured net levels (0 the best) by name; 4 not measured.
local kNetLevelNames = Texts { [0] = "UI_NET_EXCELLENT", [1] = "UI_NET_GOOD", [2] = "UI_NET_FAIR", [3] = "UI_NET_POOR",
                               [4] = "UI_NET_NOT_MEASURED" }

-- The front's error names of no error and of a search that found no room.
local kNoError, kNoRoomError = "none", "no_such_room"
-- The front's error names in words; an error the table does not know reads as "unknown".
local kErrorWords = Texts {
    invalid = "UI_ONLINE_REQUEST_REFUSED",
    net_condition = "UI_ONLINE_NO_NETWORK",
    signed_out = "UI_ONLINE_SIGNED_OUT_ERROR",
    no_playable = "UI_ONLINE_NOT_PLAYABLE",
    server_lost = "UI_ONLINE_SERVICE_LOST",
    server_busy = "UI_ONLINE_SERVICE_BUSY",
    no_such_room = "UI_ONLINE_NO_ROOM",
    full_room = "UI_ONLINE_ROOM_FULL",
    restricted = "UI_ONLINE_ROOM_RESTRICTED",
    member_lost = "UI_ONLINE_MEMBER_LEFT",
    kicked = "UI_ONLINE_KICKED",
    unknown = "UI_ONLINE_UNKNOWN_ERROR",
}
-- The page's and the notes' other texts: why a room ended when the front names no error (the room
-- was left for an invitation, or ended on a reset); the status line of a request heavy punch gave
-- up, and of one the service did not answer in time; why a room the flow left itself was lost (the
-- other player stopped answering before the match, or a team for the match could not be read);
-- the status line of an account that cannot play and of the requests under way; the search's lines.
local kWords = Texts {
    room_closed = "UI_ONLINE_ROOM_CLOSED",
    cancelled = "UI_ONLINE_CANCELLED",
    no_service = "UI_ONLINE_NO_SERVICE",
    no_answer = "UI_ONLINE_NO_ANSWER",
    no_team = "UI_ONLINE_NO_TEAM",
    need_account = "UI_ONLINE_NEED_ACCOUNT",
    creating = "UI_ONLINE_CREATING",
    finding = "UI_ONLINE_FINDING",
    joining = "UI_ONLINE_JOINING",
    joining_invited = "UI_ONLINE_JOINING_INVITED",
    no_rooms = "UI_ONLINE_NO_ROOMS",
    room = "UI_ROOM",
    any = "UI_ANY",
    -- A room found: its name, the host's, the round time and the delay.
    room_line = "UI_ONLINE_ROOM_LINE",
}

-- The account's states in words ("AccountStatus"), a playable account's last, and a playable
-- account that the online service does not sign in (its confirmation's error "no_online_account";
-- the game signs in again by itself once the service answers).
local kAccountWords = Texts {
    idle = "UI_ONLINE_SIGNED_OUT",
    login = "UI_ONLINE_SIGNING_IN",
    online = "UI_ONLINE_SIGNED_IN_NOT_PLAYABLE",
    playable = "UI_ONLINE_SIGNED_IN",
    no_service = "UI_ONLINE_SIGNED_OUT_NO_SERVICE",
}
local kNoServiceError = "no_online_account"

-- The room screen's lines while the room waits and before the match; the host of a private room
-- waits for a friend ("invited" once start has sent the invitation).
local kRoomLines = Texts {
    alone = "UI_ROOM_WAITING_ALONE",
    invite = "UI_ROOM_WAITING_FRIEND",
    invited = "UI_ROOM_FRIENDS_INVITED",
    connecting = "UI_ROOM_CONNECTING",
    waiting = "UI_ROOM_LP_WHEN_READY",
    ready = "UI_ROOM_READY_WAITING",
    exchange = "UI_ROOM_EXCHANGING",
    battle = "UI_ROOM_GETTING_READY",
    sync = "UI_ROOM_STARTING",
    rank = "UI_ROOM_WAITING_RANK",
    -- The offer with the seconds left to answer it.
    offer = "UI_ROOM_REPLAY_OFFER",
    sharing = "UI_ROOM_SHARING",
    shared = "UI_ROOM_REPLAY_SHARED",
}
-- Why a replay was not shared: the player said no or did not answer in time, the recording, the
-- file or the sharing failed, or the sharing took too long.
local kNotSharedWords = Texts {
    refused = "UI_REPLAY_NOT_SHARED",
    unanswered = "UI_REPLAY_NOT_SHARED_UNANSWERED",
    incomplete = "UI_REPLAY_NOT_SHARED_INCOMPLETE",
    file = "UI_REPLAY_NOT_SHARED_FILE",
    failed = "UI_REPLAY_NOT_SHARED_REFUSED",
    late = "UI_REPLAY_NOT_SHARED_LATE",
}
-- The sharing's states ("CheckReplayUpload"): attached to the board, and failed.
local kShareAttached, kShareFailed = 5, -1

-- ---- The page ----

-- Whether the user newly pressed the button.
local function Pressed(user, name)
    return KZR.UserOperation(name, user)
end

-- The sound of a step, posted by the menu movie.
local function Sound(kind)
    KZR.UIEvent(kSoundEvent, kind)
end

-- An online error's name (as "MatchLastError" gives it) in words; "" for none.
function OnlinePlay.ErrorText(name)
    if name == kNoError then
        return ""
    end
    return kErrorWords[name] or kErrorWords.unknown
end

-- The last request's error in words; "" when there is none.
local function ErrorWords()
    return OnlinePlay.ErrorText(Online.MatchLastError())
end

-- The account's state in words.
local function AccountWords()
    Online.AccountConfirm()
    if not Online.AccountIsPlayable() then
        return kAccountWords[Online.AccountStatus()] or kAccountWords.idle
    end
    return Online.AccountLastError() == kNoServiceError and kAccountWords.no_service or kAccountWords.playable
end

-- The option row's value as the page shows it.
local function OptionText(row)
    local value = OnlinePlay.options[row.option]
    return row.names[value] or tostring(value)
end

-- The rooms found as the list shows them, the result under the cursor marked; "" without a list.
local function RoomsText()
    if OnlinePlay.state ~= "results" then
        return ""
    end
    if #OnlinePlay.rooms == 0 then
        return kWords.no_rooms
    end
    local lines = {}
    for index, room in ipairs(OnlinePlay.rooms) do
        lines[#lines + 1] = (index == OnlinePlay.row and "> " or "  ") .. room
    end
    return table.concat(lines, "\n")
end

-- Shows the page: the cursor's row (0 while the list has the cursor), the options' values, the
-- account's state, the status line and the rooms found.
local function ShowOnlinePage()
    local cursor = OnlinePlay.state == "results" and 0 or OnlinePlay.row
    KZR.UIEvent(kPageEvent, "online")
    local roundTime, netLevel = OptionText(kRows[kRoundTimeRow]), OptionText(kRows[kNetLevelRow])
    KZR.UIEvent(kOnlinePageEvent, cursor, roundTime, netLevel, OnlinePlay.account, OnlinePlay.line, RoomsText())
end

-- Shows a note on the menu movie's note page (its help line says heavy punch goes back) and waits
-- for heavy punch or light punch.
local function ShowNote(user, body)
    OnlinePlay.state = "note"
    KZR.UIEvent(kPageEvent, "note", kTitle, body)
    repeat
        coroutine.yield()
    until Pressed(user, "battle_hp") or Pressed(user, "battle_lp")
    Sound("cancel")
end

-- Yields while the front works on a request; false (the request dropped) and the status line when
-- heavy punch gave it up or it took longer than kRequestFrames.
local function WaitWhileBusy(user)
    for _ = 1, kRequestFrames do
        if not Online.MatchIsBusy() then
            return true
        end
        coroutine.yield()
        if Pressed(user, "battle_hp") then
            Sound("cancel")
            Online.MatchReset()
            return false, kWords.cancelled
        end
    end
    Online.MatchReset()
    return false, kWords.no_service
end

-- Puts the demo's default team (GameConfig.OnlineTeam) in the owner settings' online team unless
-- that holds three different fighters, so that a room member always brings a team.
local function MakeOnlineTeam()
    local seen = {}
    for index = 0, kTeamSize - 1 do
        local fighter = OwnerSetting.OnlineTeam(index)
        if fighter < 0 or seen[fighter] then
            for slot, member in ipairs(GameConfig.OnlineTeam) do
                OwnerSetting.SetOnlineTeam(slot - 1, member, 0)
            end
            return
        end
        seen[fighter] = true
    end
end

-- ---- Finding rooms ----

-- The found room's line: its name, round time and the delay measured to its host.
local function RoomLine(index)
    local feature = Online.MatchRoomFeature(index)
    local detail = Online.MatchRoomSearchResultDetail(index)
    local name = feature and feature.room_name or ""
    local time = feature and kRows[kRoundTimeRow].names[feature.round_time] or kWords.any
    local delay = kNetLevelNames[detail.measured_net_level] or tostring(detail.measured_net_level)
    local host = tostring(detail.host_name or "")
    return string.format(kWords.room_line, name ~= "" and name or kWords.room,
        host ~= "" and "  (" .. host .. ")" or "", time, delay)
end

-- Searches the rooms of the kind ("standard" or "ranked"; a room joined from the results is of
-- that kind), waits for the search, then for the delay to each room to be measured
-- (kRoomDelayFrames at most), and keeps the rooms that are fast enough; the rooms found go to
-- OnlinePlay.rooms.
-- False and the reason in words when the search failed.
function OnlinePlay.FindRooms(user, kind, options)
    OnlinePlay.rooms = {}
    OnlinePlay.kind = kind
    Online.MatchSearchRoom(kind, options, kMaxRooms)
    local answered, why = WaitWhileBusy(user)
    if not answered then
        return false, why
    end
    -- A search that found nothing lists no room; any other error fails it.
    local failure = Online.MatchLastError()
    if failure == kNoRoomError then
        return true
    elseif failure ~= kNoError then
        return false, ErrorWords()
    end
    for _ = 1, kRoomDelayFrames do
        if Online.MatchRoomsAreReady() then
            break
        end
        coroutine.yield()
    end
    Online.MatchCullSlowRooms()
    for index = 0, Online.MatchRoomCount() - 1 do
        OnlinePlay.rooms[#OnlinePlay.rooms + 1] = RoomLine(index)
    end
    return true
end

-- Whether the request just made ended in a room; false and the reason in words otherwise.
local function EnteredRoom(user)
    local answered, why = WaitWhileBusy(user)
    if not answered then
        return false, why
    end
    if not Online.MatchIsInRoom() then
        return false, ErrorWords() ~= "" and ErrorWords() or kErrorWords.unknown
    end
    return true
end

-- Creates a room of the kind ("standard", "private" or "ranked") with the options; true once in it,
-- false and the reason in words otherwise.
function OnlinePlay.CreateRoom(user, kind, options)
    OnlinePlay.kind = kind
    Online.MatchCreateRoom(kind, options)
    return EnteredRoom(user)
end

-- Joins the room found at the index (0 the first), of the kind searched for; true once in it, false
-- and the reason in words otherwise.
function OnlinePlay.JoinRoom(user, index)
    Online.MatchJoinRoom(index)
    return EnteredRoom(user)
end

-- Whether a room invitation waits to be joined: a friend's, or the command line's room.
function OnlinePlay.Invited()
    return Online.MatchIsInviteAccepted()
end

-- Joins the room of the invitation that waits; true once in it, false and the reason in words
-- otherwise.
function OnlinePlay.JoinInvitedRoom(user)
    OnlinePlay.kind = "invited"
    Online.MatchJoinInvitedRoom()
    return EnteredRoom(user)
end

-- ---- The room ----

-- The room screen's scene; a program without movie nodes runs the room unseen.
local function RoomScene()
    return rawget(SceneConfig, "online_room_scene")
end

-- The menu's scene, under the room screen.
local function MenuScene()
    return rawget(SceneConfig, "main_menu_scene")
end

-- The menu's music, which comes back after a match.
local kMenuMusic = "bgm_title"

-- Whether the room is gone: the front is idle and no longer in a room.
local function RoomLost()
    return not Online.MatchIsBusy() and not Online.MatchIsInRoom()
end

-- The room screen's line: a text.
local function ShowRoomText(text)
    KZR.UIEvent(kRoomLineEvent, text)
end

-- The room screen's line: one of kRoomLines.
local function ShowRoomLine(key)
    ShowRoomText(kRoomLines[key])
end

-- The room screen's voice switch and talking marks as last shown; nil: not shown yet.
local shownVoice = nil

-- Whether the room forbids voice chat.
local function VoiceForbidden()
    local room = Online.MatchRoomFeature(0)
    return room ~= nil and room.voice == kVoiceForbidden
end

-- Shows the voice switch and who is talking ("MatchRoomMemberIsVoiceEnabled" of each position)
-- when either changed since they were last shown, or with `force`.
local function ShowVoice(force)
    local state = (VoiceForbidden() and "forbidden") or (OnlinePlay.voice and "on") or "off"
    local voice = { state }
    for position = 0, kFullRoom - 1 do
        voice[#voice + 1] = Online.MatchRoomMemberIsVoiceEnabled(position) and 1 or 0
    end
    local shown = table.concat(voice, " ")
    if force or shown ~= shownVoice then
        shownVoice = shown
        KZR.UIEvent(kRoomVoiceEvent, unpack(voice))
    end
end

-- Switches voice chat off.
local function StopVoice()
    Online.DeactivateVoiceChat()
    OnlinePlay.voice = false
end

-- The voice switch: voice chat off when it is on, else on with the other member once the session
-- with it is up. In a room that forbids voice chat the switch does nothing.
local function SwitchVoice()
    if OnlinePlay.voice then
        StopVoice()
        Sound("cancel")
    elseif VoiceForbidden() or not Online.MatchIsSessionConnected()
        or Online.MatchRoomMemberCount() < kFullRoom then
        Sound("cancel")
    else
        Online.ActivateVoiceChat()
        OnlinePlay.voice = true
        Sound("decide")
    end
end

-- The steps of the session with the other member, none taken yet.
local function NewSession()
    return { frames = 0, full = false, delayFrames = 0, measured = false }
end

-- Keeps the session with the other member. The room counts a member once its record has come
-- through the session, so the session is asked for (every kSessionRetryFrames) until it is
-- connected, and the member records are exchanged (as often) until the other member counts; then
-- the delay to it is measured (kPeerDelayFrames at most). `session` remembers the steps taken for
-- the present other member (a member gone forgets them and its delay, and voice chat with it
-- stops); answers the room line.
local function KeepSession(session)
    local members = Online.MatchRoomMemberCount()
    if session.full and members < kFullRoom then
        StopVoice()
        Online.MatchResetGameDelay()
        for key, value in pairs(NewSession()) do
            session[key] = value
        end
    end
    local due = session.frames % kSessionRetryFrames == 0
    session.frames = session.frames + 1
    if not Online.MatchIsSessionConnected() then
        if due then
            Online.MatchConnectSession()
        end
        -- A member whose session dropped (as every match's end drops it) is still in the room.
        return (members < kFullRoom and Online.MatchIsHost()) and "alone" or "connecting"
    end
    if members < kFullRoom then
        if due then
            Online.MatchExchangeRoomMemberInfo()
        end
        return "connecting"
    end
    session.full = true
    if not session.measured then
        session.delayFrames = session.delayFrames + 1
        -- Negative answers are no level yet (no peer, a probe sent now, waiting for its reply).
        if Online.MatchMeasureGameDelayFromLobby() >= 0 then
            session.measured = true
        elseif session.delayFrames > kPeerDelayFrames then
            Online.MatchMeasureGameDelayTimout()
            session.measured = true
        end
    end
    return Online.MatchIsGameReady() and "ready" or "waiting"
end

-- Brings the room screen up (over the menu's, which `restart` starts again after a match).
local function OpenRoomScreen(restart)
    local menu, room = MenuScene(), RoomScene()
    if restart and menu then
        StartScene(menu, "the main menu")
    end
    if room then
        StartScene(room, "the online room")
    end
    if restart then
        KZR.SetSceneMode("main")
        for side = 0, 1 do
            Battle.GameState(side, "ready")
        end
        PlayMusic(kMenuMusic)
        KZR.FadeIn(GameConfig.title_fade_frames)
    end
end

-- Yields until the test holds; false when the room was lost first or kMatchStepFrames passed.
local function WaitUntil(test)
    for _ = 1, kMatchStepFrames do
        if test() then
            return true
        end
        if RoomLost() then
            return false
        end
        Online.MatchUpdateInRoomUIContents(false, true)
        ShowVoice(false)
        coroutine.yield()
    end
    return false
end

-- The match's teams: side 0 the host's, side 1 the guest's, each the registered team of the
-- online input's user on that side (the local player's online team from the owner settings, the
-- other player's from its exchanged player data), in the colours registered with them.
-- Nil when a side's team is not whole: no match is fought without both teams.
local function MatchTeams()
    Battle.InitializeArcadeGame("online")
    local teams, colours = { {}, {} }, { {}, {} }
    for side = 0, 1 do
        for index = 0, kTeamSize - 1 do
            local fighter, colour = Battle.GetRegisteredTeamMember(side, index)
            if fighter < 0 then
                return nil
            end
            table.insert(teams[side + 1], fighter)
            table.insert(colours[side + 1], colour)
        end
    end
    return { teams = teams, colours = colours }
end

-- The room's kind as "OnlineBattleBegin" takes it: "ranked" in a ranked room (whose matches end
-- as ranked ones), else "private" or "standard".
local function RoomKind()
    if OnlinePlay.kind == "ranked" then
        return "ranked"
    end
    return Online.MatchIsInviteOnly() and "private" or "standard"
end

-- ---- Sharing the match's replay ----

-- The storage status class of a file written, and the replay list's position of the temporary
-- entry the upload file is written under.
local kStorageSuccess = 0
local kTemporaryEntry = -1
-- Frames the room screen's line shows what came of the offer before the room goes on.
local kSharedLineFrames = 2 * 60

-- One frame in the room outside its loop: the room screen kept up to date, then a yield.
local function RoomYield()
    Online.MatchUpdateInRoomUIContents(false, true)
    ShowVoice(false)
    coroutine.yield()
end

-- Yields while the test holds, the frames at most; false when it still held then.
local function WaitWhile(test, frames)
    for _ = 1, frames do
        if not test() then
            return true
        end
        RoomYield()
    end
    return not test()
end

-- Whether the match's replay waits for the player's decision: the monthly rank is given
-- kRankFrames to arrive while the uploads of the match's scores are under way (and a frame more
-- once they are done). Only a won ranked match among the month's first hundred is offered.
local function ReplayOffered()
    for _ = 1, kRankFrames do
        if Online.MatchIsWaitUploadReplay() then
            return true
        end
        if RoomLost() or not Online.SteamLeaderboardUploadIsBusy() then
            RoomYield()
            return Online.MatchIsWaitUploadReplay()
        end
        RoomYield()
    end
    return false
end

-- The player's answer to the offer on the room screen's line, which counts down the seconds left:
-- light punch yes, heavy punch no; an unattended room accepts. True, or false and why not in words:
-- no, no answer in kOfferFrames, or the room lost.
local function AcceptsOffer(user, unattended)
    if unattended then
        ShowRoomText(string.format(kRoomLines.offer, kOfferFrames / kFramesPerSecond))
        return true
    end
    for frame = 0, kOfferFrames - 1 do
        if frame % kFramesPerSecond == 0 then
            ShowRoomText(string.format(kRoomLines.offer, (kOfferFrames - frame) / kFramesPerSecond))
        end
        RoomYield()
        if RoomLost() then
            return false, ErrorWords()
        elseif Pressed(user, "battle_lp") then
            Sound("decide")
            return true
        elseif Pressed(user, "battle_hp") then
            Sound("cancel")
            return false, kNotSharedWords.refused
        end
    end
    return false, kNotSharedWords.unanswered
end

-- Shares the replay in hand on the monthly board: the upload file written under a temporary entry,
-- shared and attached to the player's entry, then the entry and the file removed again; the body
-- stays in hand for the local save. "shared", or why not in words.
local function ShareReplay()
    ShowRoomLine("sharing")
    -- The store takes one file at a time: the game's end saves the progress.
    if not WaitWhile(function() return not KZR.GameProgressIsReady() end, kReplayFileFrames) then
        return kNotSharedWords.file
    end
    if Replay.IsFailReplayData() then
        return kNotSharedWords.incomplete
    end
    Replay.SetUploadData()
    Replay.EntryReplayData(false, true)
    Replay.SaveReplayData()
    local written = WaitWhile(Replay.BusyCheckReplayFile, kReplayFileFrames)
        and KZR.GetStorageStatus() == kStorageSuccess
    local state = kShareFailed
    if written then
        KZR.BeginReplayUpload()
        for _ = 1, kShareFrames do
            state = KZR.CheckReplayUpload()
            if state == kShareAttached or state == kShareFailed then
                break
            end
            RoomYield()
        end
        KZR.FinalizeReplayUpload()
    end
    Replay.DeleteReplayEntry(kTemporaryEntry)
    WaitWhile(Replay.BusyCheckReplayFile, kReplayFileFrames)
    Replay.FinalizeReplaySave()
    if not written then
        return kNotSharedWords.file
    elseif state == kShareAttached then
        return "shared"
    end
    return state == kShareFailed and kNotSharedWords.failed or kNotSharedWords.late
end

-- After a ranked match: when the replay is offered, the player's decision, and the replay shared
-- when it is yes; the room screen's line says what came of it for kSharedLineFrames, in which the
-- room's keys wait (a key meant for the offer makes nobody ready). What came of it goes to
-- OnlinePlay.shared (nil when nothing was offered): "shared", "refused" (the player said no), or
-- why not in words.
local function OfferReplay(user, unattended)
    OnlinePlay.shared = nil
    if RoomKind() ~= "ranked" then
        return
    end
    ShowRoomLine("rank")
    if not ReplayOffered() then
        return
    end
    local accepted, why = AcceptsOffer(user, unattended)
    if accepted then
        Online.MatchSetReplayUploadPermit(true)
        OnlinePlay.shared = ShareReplay()
    else
        Online.MatchSetReplayUploadPermit(false)
        OnlinePlay.shared = why == kNotSharedWords.refused and "refused" or why
    end
    if RoomLost() then
        return
    end
    ShowRoomText(OnlinePlay.shared == "shared" and kRoomLines.shared or why or OnlinePlay.shared)
    for _ = 1, kSharedLineFrames do
        RoomYield()
    end
end

-- Why the steps before the match stopped: the room's loss, or the other player's silence.
local function WhyNoMatch()
    return RoomLost() and ErrorWords() or kWords.no_answer
end

-- Fades the room out and fights the recorded online match, resumed once a played frame of the
-- lockstep until it ends (a frame that waits for the other player's input is not played: the
-- battle stands still, and so does the match's script, so that both players' matches take the
-- same steps on the same played frames); a room lost meanwhile leaves it at once. True once fought.
local function Fight(match)
    local fight = coroutine.create(function()
        FadeOutAndEnd(RoomScene(), MenuScene())
        return OnlineMatch(match)
    end)
    repeat
        if not Online.MatchIsGameSyncWaitFrame() then
            local resumed, message = coroutine.resume(fight)
            if not resumed then
                error(message)
            end
            if coroutine.status(fight) == "dead" then
                return true
            end
        end
        coroutine.yield()
    until RoomLost()
    Match.Leave({ scene = SceneConfig.battle_scene })
    FadeOutAndEnd(rawget(SceneConfig, "stage_scene"))
    return false
end

-- The match of the room once both members are ready: the player data exchanged, both sides ready
-- to fight, the lockstep started, the match fought (the host's team on side 0) and recorded, the
-- lockstep stopped, the game ended, the room screen back, a ranked match's replay offered for
-- sharing (`unattended` accepts the offer), the replay saved and the result cleared. False and
-- why when the room was lost on the way, the other player stopped answering or a team could not be
-- read (the room is still there in the last two cases).
function OnlinePlay.PlayMatch(user, unattended)
    OnlinePlay.state = "match"
    ShowRoomLine("exchange")
    -- The member records' exchange left the session's sent and complete flags set: clear them, or
    -- the player data would read as exchanged before it came.
    Online.ResetSendDataExchangeFlags()
    Online.MatchExchangeGamePlayerData()
    local exchanged = WaitUntil(Online.MatchIsGamePlayerDataExchanged)
    ShowRoomLine("battle")
    local ready = exchanged and WaitUntil(function()
        local host, guest = Online.MatchBattleReady(true)
        return host and guest
    end)
    if not ready then
        return false, WhyNoMatch()
    end
    ShowRoomLine("sync")
    Online.MatchStartGameSync()
    if not WaitUntil(Online.MatchIsGameSync) then
        return false, WhyNoMatch()
    end
    local match = MatchTeams()
    if not match then
        Online.MatchStopGameSync()
        return false, kWords.no_team
    end
    Online.OnlineBattleBegin(RoomKind())
    Online.MatchRankedMatchStarted()
    local fought = Fight(match)
    Online.MatchStopGameSync()
    if fought then
        Online.MatchEndGame()
    end
    OpenRoomScreen(true)
    -- The room shows again at once: the offer below is made over it.
    Online.MatchUpdateInRoomUIContents(true, true)
    OnlinePlay.state = "room"
    if fought then
        -- The replay is shared before the local save, which lets its body go.
        OfferReplay(user, unattended)
        local saved, why = SaveRecordedReplay()
        if not saved then
            GameDebug.Log("the online match's replay was not saved: " .. why, "error")
        end
        Online.MatchResetLastGameResult()
    end
    return fought, ErrorWords()
end

-- The room until the player leaves it or it is lost: the room screen follows the room's events
-- and the voice chat's (every event once on the first frame and after a match), the session with
-- the other member is kept, and the match runs once both are ready; voice chat is off on leaving.
-- Answers "left", or "lost" and why: the front's error, or why the match could not begin (the
-- room is left then). `unattended`, for a room played without a player: out of a match the side
-- is ready whenever the room waits for it and `unattended.Ready()` says so, and leaves the room
-- once `unattended.Leave()` says so.
function OnlinePlay.RunRoom(user, unattended)
    OnlinePlay.state = "room"
    OpenRoomScreen(false)
    local session = NewSession()
    local force, shown = true, nil
    local answer, why = nil, nil
    -- Whether start has invited the player's friends to this room.
    local invited = false
    while not answer do
        Online.MatchUpdateInRoomUIContents(force, true)
        ShowVoice(force)
        force = false
        local line = KeepSession(session)
        if line == "alone" and OnlinePlay.kind == "private" then
            line = invited and "invited" or "invite"
        end
        if line ~= shown then
            shown = line
            ShowRoomLine(line)
        end
        if RoomLost() then
            answer = "lost"
        elseif Online.MatchIsInGame() then
            local fought, failure = OnlinePlay.PlayMatch(user, unattended)
            if not fought then
                answer, why = "lost", failure
                if not RoomLost() then
                    Online.MatchLeaveRoom()
                    WaitWhileBusy(user)
                end
            end
            -- The end of a game drops the peer connection: the next game connects again.
            session, force, shown = NewSession(), true, nil
        elseif unattended and unattended.Leave() then
            Online.MatchLeaveRoom()
            WaitWhileBusy(user)
            answer = "left"
        elseif unattended and line == "waiting" and unattended.Ready() then
            Online.MatchGameReady(true)
        elseif Pressed(user, "battle_lp") then
            Online.MatchGameReady(not Online.MatchIsGameReady())
        elseif Pressed(user, "battle_hp") then
            Sound("cancel")
            Online.MatchLeaveRoom()
            WaitWhileBusy(user)
            answer = "left"
        elseif Pressed(user, "battle_lk") and Online.MatchIsHost() then
            Online.MatchRoomMemberExpulsion()
        elseif Pressed(user, "battle_hk") then
            SwitchVoice()
        elseif Pressed(user, "start") and (line == "invite" or line == "invited") then
            Sound("decide")
            Online.MatchShowRoomInviteUI()
            invited = true
        end
        coroutine.yield()
    end
    StopVoice()
    if RoomScene() then
        RoomScene():Dispose()
    end
    return answer, why or ErrorWords()
end

-- Runs the room just entered; a room lost shows why before the page comes back, unless an
-- invitation took the player out of it (the page joins the invited room next).
local function StayInRoom(user)
    local answer, why = OnlinePlay.RunRoom(user)
    if answer == "lost" and not OnlinePlay.Invited() then
        ShowNote(user, why ~= "" and why or kWords.room_closed)
    end
    OnlinePlay.state = "page"
    OnlinePlay.line = ""
end

-- ---- The page's keys ----

-- The row whose search listed the rooms found, which the cursor goes back to.
local searchRow = 1

-- The request of a row: a room created and stayed in, or the rooms found listed.
local function Request(user, row)
    if AccountWords() ~= kAccountWords.playable then
        OnlinePlay.line = kWords.need_account
        Sound("cancel")
        return
    end
    Sound("decide")
    OnlinePlay.state = "waiting"
    OnlinePlay.line = row.request == "create" and kWords.creating or kWords.finding
    OnlinePlay.options.room_type = row.room_type
    -- The room is named after the account as it is now (the page may have opened before sign-in).
    OnlinePlay.options.room_name = Online.MatchNewRoomOptionTable().room_name
    ShowOnlinePage()
    if row.request == "create" then
        local entered, why = OnlinePlay.CreateRoom(user, row.kind, OnlinePlay.options)
        if entered then
            StayInRoom(user)
        else
            OnlinePlay.state, OnlinePlay.line = "page", why
        end
        return
    end
    searchRow = OnlinePlay.row
    local found, why = OnlinePlay.FindRooms(user, row.kind, OnlinePlay.options)
    if found then
        OnlinePlay.state, OnlinePlay.line, OnlinePlay.row = "results", "", 1
    else
        OnlinePlay.state, OnlinePlay.line = "page", why
    end
end

-- One frame of the page's rows: up and down move, left and right change an option, light punch
-- or start makes a row's request. True when heavy punch left the page.
local function UpdateRows(user)
    local step = (Pressed(user, "down") and 1) or (Pressed(user, "up") and -1) or 0
    local change = (Pressed(user, "right") and 1) or (Pressed(user, "left") and -1) or 0
    local row = kRows[OnlinePlay.row]
    if Pressed(user, "battle_hp") then
        Sound("cancel")
        return true
    elseif step ~= 0 then
        OnlinePlay.row = (OnlinePlay.row - 1 + step) % #kRows + 1
        Sound("cursor")
    elseif change ~= 0 and row.option then
        local position = 1
        for index, value in ipairs(row.values) do
            if value == OnlinePlay.options[row.option] then
                position = index
            end
        end
        OnlinePlay.options[row.option] = row.values[(position - 1 + change) % #row.values + 1]
        Sound("cursor")
    elseif row.request and (Pressed(user, "battle_lp") or Pressed(user, "start")) then
        Request(user, row)
    else
        return false
    end
    ShowOnlinePage()
    return false
end

-- One frame of the list of rooms found: up and down choose, light punch joins, heavy punch goes
-- back to the rows.
local function UpdateResults(user)
    local count = #OnlinePlay.rooms
    local step = (Pressed(user, "down") and 1) or (Pressed(user, "up") and -1) or 0
    if Pressed(user, "battle_hp") then
        Sound("cancel")
        OnlinePlay.state, OnlinePlay.row = "page", searchRow
    elseif count > 0 and step ~= 0 then
        OnlinePlay.row = (OnlinePlay.row - 1 + step) % count + 1
        Sound("cursor")
    elseif count > 0 and (Pressed(user, "battle_lp") or Pressed(user, "start")) then
        Sound("decide")
        OnlinePlay.state = "waiting"
        OnlinePlay.line = kWords.joining
        ShowOnlinePage()
        local entered, why = OnlinePlay.JoinRoom(user, OnlinePlay.row - 1)
        if entered then
            StayInRoom(user)
        else
            OnlinePlay.state, OnlinePlay.line = "page", why
        end
        OnlinePlay.row = searchRow
    else
        return
    end
    ShowOnlinePage()
end

-- The invitation that waits, taken from the rows or the list: its room joined and stayed in.
local function JoinInvitation(user)
    if OnlinePlay.state == "results" then
        OnlinePlay.row = searchRow
    end
    Sound("decide")
    OnlinePlay.state, OnlinePlay.line = "waiting", kWords.joining_invited
    ShowOnlinePage()
    local entered, why = OnlinePlay.JoinInvitedRoom(user)
    if entered then
        StayInRoom(user)
    else
        OnlinePlay.state, OnlinePlay.line = "page", why
    end
    ShowOnlinePage()
end

-- Runs the Online page for the user until heavy punch leaves it: the online device up, the
-- account confirmed, the user the credit line's primary user (the online match's local player,
-- whose keys the lockstep sends) and the demo's online team in place; the page is shown again
-- (without the last request's status) whenever the account's state changes, and an invitation
-- that waits is joined at once.
function OnlinePlay.Run(user)
    Online.DeviceUp()
    KZR.SetPrimaryUserID(user)
    MakeOnlineTeam()
    OnlinePlay.state, OnlinePlay.row, OnlinePlay.line, OnlinePlay.rooms = "page", 1, "", {}
    OnlinePlay.options = Online.MatchNewRoomOptionTable()
    OnlinePlay.account = AccountWords()
    ShowOnlinePage()
    while true do
        coroutine.yield()
        if OnlinePlay.Invited() then
            JoinInvitation(user)
        elseif OnlinePlay.state == "results" then
            UpdateResults(user)
        elseif UpdateRows(user) then
            OnlinePlay.state = nil
            return
        end
        -- What the last request met no longer holds once the account's state changed.
        local account = AccountWords()
        if account ~= OnlinePlay.account then
            OnlinePlay.account, OnlinePlay.line = account, ""
            ShowOnlinePage()
        end
    end
end
