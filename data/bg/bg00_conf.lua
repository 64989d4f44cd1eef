-- The demo stage "bg00": an evening field. Panel images of bg00_panel.pcs (made by the stage
-- generator at build time): 0 the cheap backdrop, 1 the sky, 2 the far hills, 3 the floor, 4 the
-- sun's glow, 5 the foreground shade. An image is 64 x 64 before its zoom and is placed by its
-- top-left corner: it reaches X + 64 x XZoom to the right and Y - 64 x YZoom down. A layer's rates
-- scale the whole translation of the camera's projection, its own offset too, so slow layers sit
-- higher on the screen than their y alone says.
-- With the cheap background (BGRenderMethod 0) only the first Panel is built and there are no
-- objects; with the full one every Panel but the first.

BattleField{
    BG = Scrolls{
        -- The sky hardly moves with the camera.
        Scroll{
            name = "sky",
            ScrollRateX = 0.1, ScrollRateY = 0.1,
            Panel{ Image{Index = 0, X = -1280, Y = 800, XZoom = 40, YZoom = 14} },
            Panel{ Image{Index = 1, X = -1280, Y = 800, XZoom = 40, YZoom = 14} },
        },
        -- The sun's glow turns slowly about its centre and shows from the second round on.
        Scroll{
            ScrollRateX = 0.2, ScrollRateY = 0.2,
            blend_mode = "add",
            TRANSLATE = {METHOD = "rotate", CENTER_X = 0, CENTER_Y = 432, ANGULAR_RATE = 0.25, PHASE = 30},
            Panel{
                APPEARANCE_ROUND = {1, 2, 3, 4},
                Image{Index = 4, X = -256, Y = 560, XZoom = 8, YZoom = 4},
            },
        },
        -- The far hills sway a little: two copies, the second mirrored. A background setting that
        -- places "scroll.hills" hangs a screen with the battle's picture in the sky above them.
        Scroll{
            name = "hills",
            ScrollRateX = 0.4, ScrollRateY = 0.5,
            XMOVE = {METHOD = "sin", AMPLITUDE = 12, WAVE_LENGTH = 600},
            YMOVE = {METHOD = "triangle", AMPLITUDE = 3, WAVE_LENGTH = 240, PHASE = 90},
            Panel{
                Image{Index = 2, X = -1536, Y = 400, XZoom = 24, YZoom = 8},
                Image{Index = 2, X = 1536, Y = 400, XZoom = -24, YZoom = 8},
            },
        },
        -- The floor moves with the fighters; the crowd stands on it and a bird crosses the sky.
        Scroll{
            ScrollRateX = 1, ScrollRateY = 1,
            Panel{ Image{Index = 3, X = -2048, Y = 120, XZoom = 64, YZoom = 4} },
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
            blend_mode = "layer",
            Panel{ Image{Index = 5, X = -2048, Y = -40, XZoom = 64, YZoom = 1} },
        },
    },
}
