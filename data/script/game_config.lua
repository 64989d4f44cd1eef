-- The demo game's configuration: the first scene shown and its timing in frames.
GameConfig = {
    title_fade_frames = 30,
    title_sprite = "ui/title.pcs",
}
