-- The demo game's configuration: how the title comes in (its colour, red, green and blue from 0
-- to 1, and the frames of its fade).
GameConfig = {
    title_colour = {1.0, 0.8, 0.2},
    title_fade_frames = 30,
}
