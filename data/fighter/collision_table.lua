-- The fighters' collision boxes. rect_param lists, per object bank, the parameters of each
-- rectangle number (an object's SetRect kind plus one): numbers 1 to 10 are the shared "common"
-- rectangles below, and 11 on are the bank's own, in its list. judge_table says how one kind of
-- rectangle (its RectType) meets another: judge_table[struck][hitting] = { reaction, hit effect,
-- effect placement } (placement 1: at the struck fighter, otherwise where the rectangles meet).
--
-- Reactions are fighter event ids: positions in event_table of fighter/Game_event.lua, which
-- must stay in step with the numbers named here. Hit effects are action numbers of the shared
-- effect bank fighter/common_fx.
--
-- RectHint sorts rectangles: 0 push (and a body target), 1 body, 2 guard, 3 attack, 4 throw,
-- 9 projectile.

-- Fighter events used as reactions.
local HEAD_DAMAGE = 10       -- 頭ダメージ
local BODY_DAMAGE = 11       -- 体ダメージ
local CROUCH_DAMAGE = 12     -- 屈みダメージ
local KNOCKED_DOWN = 14      -- 空中ダメージ受け身不可
local GUARD = 28             -- 強ガード
local CROUCH_GUARD = 32      -- 屈み強ガード
local THROW_HIT = 37         -- 投げヒット

-- Shared effects.
local SPARK_SMALL, SPARK_LARGE, SPARK_GUARD, DUST, FLASH = 1, 2, 3, 4, 6

-- Judgement kinds (RectType).
local PUSH, STAND_GUARD, CROUCH_GUARD_KIND, BODY, HIGH, LOW, THROW, MISSILE, DOWN_PUSH = 1, 2, 3, 4, 5, 6, 7, 8, 9

judge_table = {
    [PUSH] = { NAME = "押しあたり" },
    [STAND_GUARD] = {
        NAME = "立ちガード",
        [HIGH] = { GUARD, SPARK_GUARD, 0 },
        [MISSILE] = { GUARD, SPARK_GUARD, 0 },
    },
    [CROUCH_GUARD_KIND] = {
        NAME = "屈みガード",
        [HIGH] = { CROUCH_GUARD, SPARK_GUARD, 0 },
        [LOW] = { CROUCH_GUARD, SPARK_GUARD, 0 },
        [MISSILE] = { CROUCH_GUARD, SPARK_GUARD, 0 },
    },
    [BODY] = {
        NAME = "喰らい",
        [HIGH] = { HEAD_DAMAGE, SPARK_SMALL, 0 },
        [LOW] = { CROUCH_DAMAGE, SPARK_SMALL, 0 },
        [THROW] = { KNOCKED_DOWN, DUST, 1 },
        [MISSILE] = { BODY_DAMAGE, SPARK_LARGE, 0 },
    },
    [HIGH] = { NAME = "上段攻撃" },
    [LOW] = { NAME = "下段攻撃" },
    [THROW] = { NAME = "投げ", [BODY] = { THROW_HIT, 0, 0 } },
    [MISSILE] = { NAME = "飛び道具" },
    [DOWN_PUSH] = { NAME = "ダウン中押しあたり" },
}

-- The chunk runs in an empty environment (no library functions), so every rectangle is written
-- out in full.

-- What the struck rectangles take.
local function Target(hint, kind, core)
    return { RectHint = hint, RectType = kind, AttackCore = core, HitStopCore = 1, PushCore = 1, PushedCore = 1 }
end

-- An attack: damage (sized so that two fighters trading blows end a round by knock-out in about
-- half a minute, well inside the round time), knock-back (and its guard pattern), hit stop, guard
-- and stun damage, hardness in clashes, score and its spark.
local function Attack(hint, kind, attack, hitBack, pattern, hitStop, guardCrash, stun, hard, score, effect)
    return {
        RectHint = hint, RectType = kind, Attack = attack, AttackConcept = 1, AttackHard = hard,
        HitBack = hitBack, HitBackPattern = pattern, HitStop = hitStop, guard_crash = guardCrash, stun = stun,
        Score = score, Effect = effect,
    }
end

local PROJECTILE = Attack(9, MISSILE, 90, 8, 1, 10, 15, 10, 1, 100, SPARK_LARGE)
PROJECTILE.AttackConcept = 2  -- chips through a guard

local COMMON = {
    Target(0, PUSH, 1),                                                      -- 1 push
    Target(1, BODY, 1),                                                      -- 2 body
    Target(2, STAND_GUARD, 1),                                               -- 3 standing guard
    Target(2, CROUCH_GUARD_KIND, 1),                                         -- 4 crouching guard
    Attack(3, HIGH, 60, 6, 1, 8, 10, 8, 1, 100, SPARK_SMALL),                -- 5 light attack
    Attack(3, HIGH, 120, 10, 2, 12, 20, 15, 2, 200, SPARK_LARGE),            -- 6 heavy attack
    Attack(3, LOW, 50, 5, 1, 8, 10, 8, 1, 100, SPARK_SMALL),                 -- 7 low attack
    Attack(4, THROW, 180, 0, 0, 0, 0, 20, 1, 300, 0),                        -- 8 throw
    PROJECTILE,                                                              -- 9 projectile
    Target(0, DOWN_PUSH, 0),                                                 -- 10 push while down
}

-- Each fighter's own: 11 a special move's strike, 12 its super (slow motion, unscaled in combos).
local function FighterRects(special, super)
    local superRect = Attack(3, HIGH, super, 16, 2, 16, 40, 0, 5, 1000, FLASH)
    superRect.HitSlow = 20
    superRect.ComboLimitRate = 1
    return { Attack(3, HIGH, special, 12, 2, 12, 25, 20, 3, 300, SPARK_LARGE), superRect }
end

rect_param = {
    common = COMMON,
    ["fighter/00"] = FighterRects(135, 380),
    ["fighter/01"] = FighterRects(150, 350),
    ["fighter/02"] = FighterRects(120, 400),
}
