-- A command table for the opponent tests and the opponent probe, with the demo fighters' entry
-- names and strokes: the common moves, normals and throw, and each fighter's specials and super.
command_table_common = {
    { NAME = "walk", stroke = "6", event = 97 },
    { NAME = "back", stroke = "4", event = 98 },
    { NAME = "dash", stroke = "[8]!6,5,!6", event = 89 },
    { NAME = "throw", stroke = "6P", event = 61, JudgeTime = 3 },
    { NAME = "lp", stroke = "p", event = 64, JudgeTime = 3 },
    { NAME = "hp", stroke = "P", event = 62, JudgeTime = 3 },
    { NAME = "lk", stroke = "k", event = 65, JudgeTime = 3 },
    { NAME = "hk", stroke = "K", event = 63, JudgeTime = 3 },
}
command_table_00 = {
    { NAME = "super", stroke = "[6]2,3,6,2,3,6<pP>", event = 58, JudgeTime = 4, need_power = 100 },
    { NAME = "fireball", stroke = "[6]2,3,6<pP>", event = 59, JudgeTime = 4 },
    { NAME = "rush", stroke = "[40]^b,[10]6<pP>", event = 60, JudgeTime = 4 },
}
command_table_01 = {
    { NAME = "super", stroke = "[6]2,1,4,2,1,4<pP>", event = 58, JudgeTime = 4, need_power = 100 },
    { NAME = "quake", stroke = "[6]2,1,4<pP>", event = 59, JudgeTime = 4 },
    { NAME = "rising", stroke = "[40]^d,[10]8<pP>", event = 60, JudgeTime = 4 },
}
command_table_02 = {
    { NAME = "super", stroke = "[6]2,3,6,2,3,6<kK>", event = 58, JudgeTime = 4, need_power = 100 },
    { NAME = "starshot", stroke = "[6]2,3,6<kK>", event = 59, JudgeTime = 4 },
    { NAME = "flipkick", stroke = "[40]^d,[10]8<kK>", event = 60, JudgeTime = 4 },
}
