-- The demo game's main flow, resumed once per frame: prepare the resources, then bring the title
-- in out of its colour and keep it up, with the test pattern while the test switch is held.
function main()
    local colour = GameConfig.title_colour
    KZR.FadeOut(0, colour[1], colour[2], colour[3])
    KZR.GameResourcesPrepare()
    while not KZR.GameResourcesIsReady() do
        coroutine.yield()
    end
    KZR.FadeIn(GameConfig.title_fade_frames)
    local testPattern = false
    while true do
        testPattern = Menu.UpdateTestPattern(testPattern)
        coroutine.yield()
    end
end
