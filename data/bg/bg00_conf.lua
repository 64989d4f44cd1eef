-- The demo stage "bg00": an evening field. Panel images of bg00_panel.pcs (made by the stage
-- generator at build time): 0 the cheap backdrop, 1 the sky, 2 the far hills, 3 the floor, 4 the
-- sun's glow, 5 the foreground shade. Images are placed by their top-left corner and drawn with a
-- negative YZoom, because their rows run downwards while the stage's y runs upwards.
-- With the cheap background (BGRenderMethod 0) only the first Panel is built and there are no
-- objects; with the full one every Panel but the first.

BattleField{
    BG = Scrolls{
        -- The sky hardly moves with the camera.
        Scroll{
            name = "sky",
            ScrollRateX = 0.1, ScrollRateY = 0.1,
            Panel{ Image{Index = 0, X = -1280, Y = 740, XZoom = 20, YZoom = -6.5} },
            Panel{ Image{Index = 1, X = -1280, Y = 740, XZoom = 20, YZoom = -6.5} },
        },
        -- The sun's glow turns slowly about its centre and shows from the second round on.
        Scroll{
            ScrollRateX = 0.2, ScrollRateY = 0.2,
            blend_mode = "add",
            TRANSLATE = {METHOD = "rotate", CENTER_X = 0, CENTER_Y = 520, ANGULAR_RATE = 0.25, PHASE = 30},
            Panel{
                APPEARANCE_ROUND = {1, 2, 3, 4},
                Image{Index = 4, X = -256, Y = 776, XZoom = 4, YZoom = -4},
            },
        },
        -- The far hills sway a little: two copies, the second mirrored.
        Scroll{
            ScrollRateX = 0.4, ScrollRateY = 0.5,
            XMOVE = {METHOD = "sin", AMPLITUDE = 12, WAVE_LENGTH = 600},
            YMOVE = {METHOD = "triangle", AMPLITUDE = 3, WAVE_LENGTH = 240, PHASE = 90},
            Panel{
                Image{Index = 2, X = -1536, Y = 300, XZoom = 12, YZoom = -3},
                Image{Index = 2, X = 1536, Y = 300, XZoom = -12, YZoom = -3},
            },
        },
        -- The floor moves with the fighters; the crowd stands on it and a bird crosses the sky.
        Scroll{
            ScrollRateX = 1, ScrollRateY = 1,
            Panel{ Image{Index = 3, X = -2048, Y = 0, XZoom = 32, YZoom = -1} },
            Objects{
                Object{ID = "crowd", X = -520, Y = 0},
                Object{ID = "crowd", X = -380, Y = 0, XZoom = -1},
                Object{ID = "crowd", X = 380, Y = 0},
                Object{ID = "crowd", X = 520, Y = 0, XZoom = -1, blend_mode = "layer"},
                Object{ID = "bird", X = -1200, Y = 520, BLOCK_RAPID = True},
            },
        },
    },
    FG = Scrolls{
        -- A shade over the bottom of the picture, nearer than the fighters.
        Scroll{
            ScrollRateX = 1.3, ScrollRateY = 1,
            blend_mode = "mul",
            Panel{ Image{Index = 5, X = -2048, Y = -20, XZoom = 32, YZoom = -0.5} },
        },
    },
}
