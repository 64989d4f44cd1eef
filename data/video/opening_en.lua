-- The opening video's captions: the scene of the translation table (MOVIE.Contents.OPENING) and
-- one caption in the black band below the picture (the bottom third of the 1280 x 720 screen),
-- from 0.5 s to 5.5 s. The texts are the translation table's, in the language of this file.
Scene = "OPENING"

Caption = {
    {
        StartTime = 0.5,
        EndTime = 5.5,
        Size = 36,
        PosX = 160,
        PosY = 580,
        Red = 255,
        Green = 255,
        Blue = 255,
        ID = "TEXT_01",
    },
}
