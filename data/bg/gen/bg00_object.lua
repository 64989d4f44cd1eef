-- The demo stage's objects (images in bg00_object.pcs, made by the stage generator): a spectator
-- of the crowd and a bird crossing the sky. The stage generator puts this script into
-- "bg/bg00_object.lua" after a table EVENT of the fighter events' ids by name. Images: 0 and 1 the
-- spectator with arms down and up, 2 and 3 the bird with wings up and down.

local ACTION_END = EVENT["アクション終了"]
local QUAKE = EVENT["BG-観客用地震"]
local OUT_OF_STAGE = EVENT["BG-ステージ外"]
local ROUND_START = EVENT["BG-ラウンドスタート"]
local ROUND_CALL = EVENT["BG-ラウンドコール"]
local KO_CALL = EVENT["BG-Ｋ．Ｏコール"]
local WINNER_CALL = EVENT["BG-勝利者コール"]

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
