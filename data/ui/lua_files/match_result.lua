-- The match result's line, shared by the screens that show it: where it stands on the 1280 x 720
-- screen, its size and the frames it stays up. Attached by the demo's boot as the table
-- GFX.MatchResult.
x = 640
y = 320
size = 64
frames = 180
