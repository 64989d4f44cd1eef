-- The demo game's configuration: the title picture's colour (red, green and blue from 0 to 1)
-- and the frames of its fade in, the character select's grid: position 1, 2, ... to the
-- fighter id shown there (0 Aro, 1 Brakka, 2 Siv), the default online team, and the palette
-- entries of the colour edit's parts. Every position of the grid names a fighter: an empty position reads as 0, which is also
-- Aro's id.
GameConfig = {
    title_colour = {1.0, 0.8, 0.2},
    title_fade_frames = 30,
    CharacterSelectTable = {0, 1, 2},
    -- The online team a player brings to a room while the owner settings hold no team of three
    -- different fighters (fighter ids, fighting order).
    OnlineTeam = {0, 1, 2},
    -- The colour edit's parts of every demo fighter: part 0, 1, ... to the palette entries its
    -- choice recolours. The sprite generator makes colour slot p (skin, hair, top, bottom, trim,
    -- in the manifests' slot order) part p, owning entries 16 + 4p (shadow), 17 + 4p (base) and
    -- 18 + 4p (light); its customisation images hold each choice's shades at those entries.
    CustomizeMask = {
        {16, 17, 18},
        {20, 21, 22},
        {24, 25, 26},
        {28, 29, 30},
        {32, 33, 34},
    },
}
