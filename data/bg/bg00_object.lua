-- The demo stage's objects (images in bg00_object.pcs, made by the stage generator): a spectator
-- of the crowd and a bird crossing the sky. Event ids are positions in fighter/Game_event.lua's
-- event_table: 2 action end, 89 the audience quake, 90 out of the stage, 91 round start, 92 the
-- round call, 93 the K.O. call, 94 the winner call. Images: 0 and 1 the spectator with arms down
-- and up, 2 and 3 the bird with wings up and down.

local ACTION_END, QUAKE, OUT_OF_STAGE, ROUND_START, ROUND_CALL, KO_CALL, WINNER_CALL = 2, 89, 90, 91, 92, 93, 94

-- A frame function that shows one image at the object's origin.
local function Show(image)
    return function(self) self:SetImage(image, 0, 0, 1, 1, 0, 0) end
end

actions = {
    -- 1: the spectator waits, now and then lifting its arms.
    { { 40, nil, Show(0) }, { 8, nil, Show(1) }, 1 },
    -- 2: the spectator cheers.
    { { 6, nil, Show(1) }, { 6, nil, Show(0) }, 1 },
    -- 3: the spectator jumps once, then waits again.
    { { 10, nil, Show(1) }, { 10, nil, Show(0) }, { 10, nil, Show(1) } },
    -- 4: the bird flaps its wings.
    { { 8, nil, Show(2) }, { 8, nil, Show(3) }, 1 },
    -- 5: the bird flies right.
    { { 8, function(self) self:SetMoveVx(0) end, Show(2) }, { 8, nil, Show(3) }, 1 },
    -- 6: the bird flies left.
    { { 8, function(self) self:SetMoveVx(1) end, Show(2) }, { 8, nil, Show(3) }, 1 },
}

-- The bird's speed to the right and to the left.
moves = {
    { function(value) return 3, false end, function(value) return 3, false end },
    { function(value) return -3, false end, function(value) return -3, false end },
}

objects = {
    crowd = {
        states = {
            { [ROUND_CALL] = 2, [KO_CALL] = 2, [WINNER_CALL] = 3, [QUAKE] = 3 },
            { [ROUND_START] = 1, [WINNER_CALL] = 3, [QUAKE] = 3 },
            { [ACTION_END] = 1, [ROUND_CALL] = 2, [KO_CALL] = 2 },
        },
        behaviors = {
            function(self) return 1 end,
            function(self) return 2 end,
            function(self) return 3 end,
        },
    },
    -- Leaving the stage on one side turns the bird back.
    bird = {
        states = {
            { [OUT_OF_STAGE] = 2 },
            { [OUT_OF_STAGE] = 1 },
        },
        behaviors = {
            function(self) return 5 end,
            function(self) return 6 end,
        },
    },
}
