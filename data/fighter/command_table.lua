-- The fighters' command inputs. Each entry names the bank action it starts (NAME), the fighter
-- event it raises (event: the event's position in fighter/Game_event.lua, counting from 1; the
-- event's name stands beside it in EVENT_NAME, which the engine does not read and the data
-- tests compare) and its stroke: numeric-keypad directions for a fighter facing right, p k P K
-- the four buttons, "," between steps, [n] a step's time in frames, ^ a charge held for the
-- step's time, <..> any one of, b d f u any backward, downward, forward, upward direction.
-- CommandRank 5 is a normal, 7 a special, 8 a super (the ranks the rules read as 1, 2, 3).
-- Power: need_power and use_power 100 spend one stock; a negative use_power earns power.
-- Condition 1: the row counts only on the frame the fighter lands (the recovery roll's button is
-- pressed as a fall reaches the ground).

-- Moving, guarding aside, and the normals and throw every fighter shares.
command_table_common = {
    { NAME = "walk", event = 97, EVENT_NAME = "前進", stroke = "6", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "back", event = 98, EVENT_NAME = "後退", stroke = "4", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "stand", event = 88, EVENT_NAME = "ニュートラル", stroke = "5", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "crouch", event = 96, EVENT_NAME = "屈みＩＮＯＵＴ", stroke = "d", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "jump_up_start", event = 91, EVENT_NAME = "垂直Ｊ", stroke = "8", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "jump_fwd_start", event = 92, EVENT_NAME = "前方Ｊ", stroke = "9", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "jump_back_start", event = 93, EVENT_NAME = "後方Ｊ", stroke = "7", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "dash", event = 89, EVENT_NAME = "ダッシュ", stroke = "[8]!6,5,!6", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "backstep", event = 90, EVENT_NAME = "通常ＢＳ", stroke = "[8]!4,5,!4", CommandRank = 0, HitCommandRank = 0, JudgeTime = 0, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "recovery", event = 43, EVENT_NAME = "受け身", stroke = "<pPkK>", Condition = 1, CommandRank = 0, HitCommandRank = 0, JudgeTime = 6, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "throw", event = 61, EVENT_NAME = "投げ", stroke = "6P", CommandRank = 5, HitCommandRank = 5, JudgeTime = 3, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "lp", event = 64, EVENT_NAME = "弱パンチ", stroke = "p", CommandRank = 5, HitCommandRank = 5, JudgeTime = 3, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "hp", event = 62, EVENT_NAME = "強パンチ", stroke = "P", CommandRank = 5, HitCommandRank = 5, JudgeTime = 3, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "lk", event = 65, EVENT_NAME = "弱キック", stroke = "k", CommandRank = 5, HitCommandRank = 5, JudgeTime = 3, PrecedeInput = 0, use_power = 0, need_power = 0 },
    { NAME = "hk", event = 63, EVENT_NAME = "強キック", stroke = "K", CommandRank = 5, HitCommandRank = 5, JudgeTime = 3, PrecedeInput = 0, use_power = 0, need_power = 0 },
}

-- Fighter 00, Aro: fire orb, charged rush, rising barrage.
command_table_00 = {
    { NAME = "super", event = 58, EVENT_NAME = "超必殺技", stroke = "[6]2,3,6,2,3,6<pP>", CommandRank = 8, HitCommandRank = 8, JudgeTime = 4, PrecedeInput = 0, use_power = 100, need_power = 100 },
    { NAME = "fireball", event = 59, EVENT_NAME = "必殺技1", stroke = "[6]2,3,6<pP>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
    { NAME = "rush", event = 60, EVENT_NAME = "必殺技2", stroke = "[40]^b,[10]6<pP>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
}

-- Fighter 01, Brakka: shock wave, charged rising uppercut, quake.
command_table_01 = {
    { NAME = "super", event = 58, EVENT_NAME = "超必殺技", stroke = "[6]2,1,4,2,1,4<pP>", CommandRank = 8, HitCommandRank = 8, JudgeTime = 4, PrecedeInput = 0, use_power = 100, need_power = 100 },
    { NAME = "quake", event = 59, EVENT_NAME = "必殺技1", stroke = "[6]2,1,4<pP>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
    { NAME = "rising", event = 60, EVENT_NAME = "必殺技2", stroke = "[40]^d,[10]8<pP>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
}

-- Fighter 02, Siv: spinning star, held flip kick, star storm.
command_table_02 = {
    { NAME = "super", event = 58, EVENT_NAME = "超必殺技", stroke = "[6]2,3,6,2,3,6<kK>", CommandRank = 8, HitCommandRank = 8, JudgeTime = 4, PrecedeInput = 0, use_power = 100, need_power = 100 },
    { NAME = "starshot", event = 59, EVENT_NAME = "必殺技1", stroke = "[6]2,3,6<kK>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
    { NAME = "flipkick", event = 60, EVENT_NAME = "必殺技2", stroke = "[40]^d,[10]8<kK>", CommandRank = 7, HitCommandRank = 7, JudgeTime = 4, PrecedeInput = 0, use_power = -10, need_power = 0 },
}
