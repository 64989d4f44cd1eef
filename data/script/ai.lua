-- The computer opponents' behaviour. Every opponent runs AIThread as a coroutine, resumed once
-- per battle frame after SetAvatar has named the two fighters. It senses the fight through the
-- "ai" library and queues what it does: bare directions (walking, guarding, jumping) and
-- command-table entries by name (normals, throws, specials, supers), which the engine types in
-- as the fighter's input. The settings of the four difficulty levels and of each fighter come
-- from "fighter/ai_config.lua" (AI_Levels, AI_Commands, Avatar_Config).
--
-- Everything random draws from the game's generator (math.random and ai.SelectSequence), so a
-- battle plays the same for the same seed.

-- The fighter of the opponent about to run, as SetAvatar named it (with the one it faces) just
-- before each resume; opponents of both sides share the script and run one after the other.
local own_fighter

function SetAvatar(own, _)
    own_fighter = own
end

-- The level of the current difficulty: quarters of 0..1, the last one from 0.75 on.
local function CurrentLevel()
    local index = math.floor(ai.NormalizedDifficulty() * 4) + 1
    if index > #AI_Levels then index = #AI_Levels end
    if index < 1 then index = 1 end
    return AI_Levels[index]
end

local function Config()
    return Avatar_Config[own_fighter] or Avatar_Config.default
end

local function Chance(p)
    return math.random() < p
end

-- Queues the direction for the frames (one word per frame).
local function QueueHold(direction, frames)
    for _ = 1, frames do ai.OptOperate(direction) end
end

-- Queues the steps of a sequence; waits are neutral frames.
local function QueueSequence(sequence)
    for _, step in ipairs(sequence.steps) do
        if step.command then
            ai.Command(step.command, step.direction or "none")
        elseif step.hold then
            QueueHold(step.hold, step.frames or 1)
        elseif step.wait then
            QueueHold("none", step.wait)
        end
    end
end

-- The workspace's sensed values, read in one call with ai.UnpackWorkSpaceValue: each entry is
-- a function of the workspace.
local function SetUpWorkspace(ws)
    ws[1] = function() return ai.Distance() end
    ws[2] = function() return ai.OpponentAttackRect() == 1 or ai.IsAttackAction(1) end
    ws[3] = function() return ai.MissileDetect() == 1 end
    ws[4] = function() return ai.JumpableMissileDetect() == 1 end
    ws[5] = function() return ai.OpponentThrowable() == 1 end
    ws[6] = function() return ai.IsGuardTouched() end
end

-- Guards for a few frames: standing, or crouching by the level's choice.
local function Guard(level)
    local direction = Chance(level.low_guard) and "down_backward" or "backward"
    QueueHold(direction, 8)
end

-- Picks one of the fighter's sequences by weight, together with walking in and waiting.
local function ChooseSequence(level, distance)
    local sequences = Config().sequences
    local weights = {}
    for name, sequence in pairs(sequences) do
        weights[name] = ai.GetSequenceCondition(sequence, level.margin) * level.aggression
    end
    if distance > 150 then
        weights.walk_in = 1.0
    elseif distance > 60 then
        weights.walk_in = 0.05
    else
        weights.back_off = 0.2
    end
    weights.wait = (1 - level.aggression) * 0.5
    local choice = ai.SelectSequence(weights)
    if choice == "walk_in" then
        if distance > 300 and Chance(level.dash) then
            ai.Command(AI_Commands.dash)
        elseif Chance(level.walk_pause) then
            QueueHold("none", 10)
        else
            QueueHold("forward", level.walk_frames)
        end
    elseif choice == "back_off" then
        QueueHold("backward", level.walk_frames)
    elseif choice == "wait" or choice == nil then
        QueueHold("none", 6)
    else
        QueueSequence(sequences[choice])
    end
end

-- Every frame: how long the opponent's attack has been seen, and whether this level means to
-- guard it (decided once when it appears).
local function Sense(ws, as, level)
    local distance, threatened, missile, jumpable, throwable, guarded = ai.UnpackWorkSpaceValue(ws)
    as.threat_frames = as.threat_frames or 0
    if threatened or missile then
        as.threat_frames = as.threat_frames + 1
        if as.threat_frames == 1 then
            as.will_guard = Chance(level.guard)
            as.will_jump = jumpable and Chance(level.anti_missile)
        end
    else
        as.threat_frames = 0
    end
    return distance, threatened, missile, throwable, guarded
end

-- One decision when nothing is queued: answer the sensed danger, else act.
local function Decide(as, level, distance, threatened, missile, throwable, guarded)
    local reacts = as.threat_frames >= level.reaction
    if missile and reacts then
        if as.will_jump then
            as.will_jump = false
            QueueHold("up_forward", 3)
            QueueHold("none", 30)
            return
        end
        if as.will_guard then
            Guard(level)
            return
        end
    end
    if threatened and reacts and as.will_guard then
        Guard(level)
        return
    end
    if guarded and Chance(level.punish) then
        QueueSequence(Config().sequences.poke)
        return
    end
    if throwable and distance < 70 and Chance(level.throw) then
        ai.Command(AI_Commands.throw, "forward")
        return
    end
    ChooseSequence(level, distance)
end

-- The training dummy's action (its ACTION option): the direction it holds. The engine carries out
-- the back step, the dash and the player's steering itself; "CPU" plays as an opponent does.
local kTrainingHolds = { STAND = "none", CROUCH = "down", FORWARD = "forward", BACK = "backward",
                         B_STEP = "none", DASH = "none", PLAYER = "none" }
-- The GUARD options under which the dummy guards an attack it sees, with the chance that it does.
-- It guards by holding back; for "ALL_GUARD" and "ONE_HIT_GUARD" the engine then turns its guard
-- to the attack's height itself.
local kTrainingGuards = { GUARD = 1, ALL_GUARD = 1, ONE_HIT_GUARD = 1, RANDOM_GUARD = 0.5, ONE_GUARD_JUMP = 1 }
local kGuardJumpFrames = 3
local kGuardJumpLanding = 40

-- The options of the training dummy while the training runs and they make one; nil otherwise.
local function TrainingDummyOptions()
    local options = TrainingModeOption
    if ai.IsTrainingMode() and kTrainingHolds[options.ACTION] then
        return options
    end
    return nil
end

-- One decision of the training dummy: its action's direction for a frame, held back (down back
-- when crouching) while it means to guard the attack it sees; after a guard, "ONE_GUARD_JUMP"
-- jumps.
local function TrainingDummy(ws, as, options)
    local _, threatened, missile, _, _, guarded = ai.UnpackWorkSpaceValue(ws)
    local danger = threatened or missile
    if danger and not as.dummy_danger then
        as.dummy_guards = Chance(kTrainingGuards[options.GUARD] or 0)
    end
    as.dummy_danger = danger
    if guarded and options.GUARD == "ONE_GUARD_JUMP" then
        QueueHold("up", kGuardJumpFrames)
        QueueHold("none", kGuardJumpLanding)
        return
    end
    local hold = kTrainingHolds[options.ACTION]
    if danger and as.dummy_guards then
        hold = hold == "down" and "down_backward" or "backward"
    end
    ai.OptOperate(hold)
end

function AIThread(ws, as)
    SetUpWorkspace(ws)
    while true do
        local dummy = TrainingDummyOptions()
        if dummy then
            if ai.IsOperationBufferEmpty() then
                TrainingDummy(ws, as, dummy)
            end
        else
            local level = CurrentLevel()
            local distance, threatened, missile, throwable, guarded = Sense(ws, as, level)
            if ai.IsOperationBufferEmpty() then
                Decide(as, level, distance, threatened, missile, throwable, guarded)
            end
        end
        coroutine.yield()
    end
end
