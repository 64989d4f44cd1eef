-- The screen positions of the UI's images, run into the table "ImagePosition": each global this
-- file assigns is one image's entry, its fields the image's coordinates on the 1280 x 720 stage.
-- Movie screens read them by image and coordinate.

-- The battle HUD's match icon, under the round timer.
hud_match_icon = { x = 624, y = 84 }
