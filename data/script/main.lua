-- The demo game's main flow, resumed once per frame: prepare the resources, fade the title in,
-- then keep the title up, with the test pattern on the test switch.
function main()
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
