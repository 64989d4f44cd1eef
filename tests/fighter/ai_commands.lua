-- A command table for the opponent tests and the opponent probe: the common normals and throw,
-- and each demo fighter's specials under the names "fighter/ai_config.lua" gives them.
command_table_common = {
    { NAME = "LP", stroke = "p", event = 60 },
    { NAME = "LK", stroke = "k", event = 61 },
    { NAME = "HP", stroke = "P", event = 62 },
    { NAME = "HK", stroke = "K", event = 63 },
    { NAME = "Throw", stroke = "6P", event = 64 },
}
command_table_00 = {
    { NAME = "Fireball", stroke = "2,3,6P", event = 70 },
    { NAME = "RisingStrike", stroke = "6,2,3P", event = 71 },
    { NAME = "SuperFireball", stroke = "2,3,6,2,3,6P", event = 72 },
}
command_table_01 = {
    { NAME = "ChargeRush", stroke = "[30]^4,[3]6P", event = 73 },
    { NAME = "SpinKick", stroke = "2,1,4K", event = 74 },
    { NAME = "RushSuper", stroke = "[30]^4,[3]6,4,6P", event = 75 },
}
command_table_02 = {
    { NAME = "GroundWave", stroke = "2,3,6K", event = 76 },
    { NAME = "DiveKick", stroke = "2,1,4K", event = 77 },
    { NAME = "FlurrySuper", stroke = "2,3,6,2,3,6K", event = 78 },
}
