-- The demo game's configuration: the title picture's colour (red, green and blue from 0 to 1)
-- and the frames of its fade in.
GameConfig = {
    title_colour = {1.0, 0.8, 0.2},
    title_fade_frames = 30,
}
