-- The computer opponents' settings: how each of the four difficulty levels plays, and what each
-- fighter does. Runs before "script/ai.lua" in the opponents' environment, where Avatar_Config
-- is already an empty table.
--
-- A level (picked from ai.NormalizedDifficulty(): below 0.25 the first, then by quarters):
--   reaction    frames an opponent's attack must be seen before the level answers it
--   guard       chance of guarding a seen attack (else it keeps doing what it does)
--   low_guard   chance that a guard is a crouching one
--   aggression  how much the level prefers attacking to waiting (0..1)
--   walk_pause  chance of stopping for a moment while walking in
--   walk_frames frames of one walking step (a step is finished before the next decision)
--   dash        chance of dashing in from far away instead of walking
--   anti_missile chance of jumping a projectile that can be jumped
--   throw       chance of throwing an opponent that can be thrown
--   margin      range added to every sequence's far end (ai.GetSequenceCondition)
--   punish      chance of answering a guarded attack at once
AI_Levels = {
    {name = "easy", reaction = 24, guard = 0.15, low_guard = 0.1, aggression = 0.2,
     walk_pause = 0.5, walk_frames = 16, dash = 0.0, anti_missile = 0.05, throw = 0.05,
     margin = 0, punish = 0.0},
    {name = "normal", reaction = 12, guard = 0.45, low_guard = 0.3, aggression = 0.45,
     walk_pause = 0.25, walk_frames = 12, dash = 0.2, anti_missile = 0.3, throw = 0.3,
     margin = 10, punish = 0.2},
    {name = "hard", reaction = 6, guard = 0.75, low_guard = 0.5, aggression = 0.7,
     walk_pause = 0.1, walk_frames = 8, dash = 0.5, anti_missile = 0.6, throw = 0.6,
     margin = 20, punish = 0.6},
    {name = "expert", reaction = 2, guard = 0.95, low_guard = 0.6, aggression = 0.9,
     walk_pause = 0.0, walk_frames = 4, dash = 0.8, anti_missile = 0.9, throw = 0.9,
     margin = 30, punish = 0.9},
}

-- The command-table entries (by their "NAME") every fighter has: the normals, the throw and the
-- dash.
AI_Commands = {
    light_punch = "lp",
    light_kick = "lk",
    heavy_punch = "hp",
    heavy_kick = "hk",
    throw = "throw",
    dash = "dash",
}

-- A sequence is one thing the opponent does when it decides to act:
--   min_range, max_range  facing distances where it fits (it weighs most half-way)
--   difficulty            0 (any level) to 5 (only the strongest levels use it freely)
--   power                 power stocks it needs
--   weight_pow2           its weight is doubled this many times
--   steps                 in order: {command = NAME, direction = D} types a command-table entry;
--                         {hold = D, frames = N} holds a direction; {wait = N} waits N frames
local C = AI_Commands

local function Normals()
    return {
        jab = {min_range = 0, max_range = 80, difficulty = 0, power = 0, weight_pow2 = 1,
               steps = {{command = C.light_punch}}},
        close_low = {min_range = 10, max_range = 90, difficulty = 1, power = 0, weight_pow2 = 0,
                     steps = {{command = C.light_kick, direction = "down"}}},
        poke = {min_range = 60, max_range = 170, difficulty = 0, power = 0, weight_pow2 = 1,
                steps = {{command = C.light_punch}}},
        low_poke = {min_range = 60, max_range = 170, difficulty = 1, power = 0, weight_pow2 = 0,
                    steps = {{command = C.light_kick, direction = "down"}}},
        heavy = {min_range = 80, max_range = 200, difficulty = 1, power = 0, weight_pow2 = 0,
                 steps = {{command = C.heavy_punch}}},
        sweep = {min_range = 90, max_range = 210, difficulty = 2, power = 0, weight_pow2 = 0,
                 steps = {{command = C.heavy_kick, direction = "down"}}},
        jump_in = {min_range = 180, max_range = 320, difficulty = 2, power = 0, weight_pow2 = -1,
                   steps = {{hold = "up_forward", frames = 3}, {wait = 18}, {command = C.heavy_kick}}},
        link = {min_range = 20, max_range = 120, difficulty = 4, power = 0, weight_pow2 = 0,
                steps = {{command = C.light_punch}, {wait = 6}, {command = C.heavy_punch}}},
    }
end

-- A fighter's sequences: the normals and its own specials.
local function Fighter(specials)
    local sequences = Normals()
    for name, sequence in pairs(specials) do sequences[name] = sequence end
    return {sequences = sequences}
end

-- Fighter 0: a fire orb from afar, a charged rush from mid range; the super is a rising barrage.
Avatar_Config[0] = Fighter({
    fireball = {min_range = 220, max_range = 600, difficulty = 1, power = 0, weight_pow2 = 1,
                steps = {{command = "fireball"}}},
    rush = {min_range = 120, max_range = 360, difficulty = 2, power = 0, weight_pow2 = 0,
            steps = {{command = "rush"}}},
    super = {min_range = 40, max_range = 200, difficulty = 4, power = 1, weight_pow2 = 1,
             steps = {{command = "super"}}},
    poke_into_fireball = {min_range = 60, max_range = 140, difficulty = 5, power = 0, weight_pow2 = 0,
                          steps = {{command = C.heavy_punch, direction = "down"}, {command = "fireball"}}},
})

-- Fighter 1: a quake along the ground, a charged rising uppercut against jumps; the super is a
-- double quake.
Avatar_Config[1] = Fighter({
    quake = {min_range = 160, max_range = 420, difficulty = 1, power = 0, weight_pow2 = 1,
             steps = {{command = "quake"}}},
    rising = {min_range = 20, max_range = 120, difficulty = 3, power = 0, weight_pow2 = 0,
              steps = {{command = "rising"}}},
    super = {min_range = 100, max_range = 400, difficulty = 4, power = 1, weight_pow2 = 1,
             steps = {{command = "super"}}},
})

-- Fighter 2: a spinning star from afar, a held flip kick up close; the super is a star storm.
Avatar_Config[2] = Fighter({
    starshot = {min_range = 200, max_range = 560, difficulty = 1, power = 0, weight_pow2 = 1,
                steps = {{command = "starshot"}}},
    flipkick = {min_range = 20, max_range = 130, difficulty = 3, power = 0, weight_pow2 = 0,
                steps = {{command = "flipkick"}}},
    super = {min_range = 200, max_range = 560, difficulty = 4, power = 1, weight_pow2 = 1,
             steps = {{command = "super"}}},
})

-- A fighter without settings of its own plays with the normals only.
Avatar_Config.default = Fighter({})
