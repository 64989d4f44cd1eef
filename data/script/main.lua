-- The demo game's main flow, resumed once per frame: load the settings (the key bindings),
-- prepare the resources, the fighters' palettes and the title scene behind a black pane, fade the
-- title in, and keep it up with its blinking attract lines and the credit line, with the test
-- pattern while the test switch or select is held.
function main()
    local colour = GameConfig.title_colour
    SceneConfig.SetShaderColor(SceneConfig.Color(colour[1], colour[2], colour[3], 1), SceneConfig.title_colour)
    KZR.FadeOut(0)
    KZR.OwnerSettingLoad()
    KZR.GameResourcesPrepare()
    KZR.PlayerClutPrepare()
    SceneConfig.title_scene:Start()
    while not (KZR.GameResourcesIsReady() and KZR.PlayerClutIsReady() and SceneConfig.title_scene:IsReady()) do
        coroutine.yield()
    end
    KZR.FadeIn(GameConfig.title_fade_frames)
    KZR.SetSceneMode("title")
    KZR.CoinVisibleMode(true)
    KZR.DemonstrationIndicate(true)
    KZR.PressStartIndicate(true)
    local testPattern = false
    while true do
        testPattern = Menu.UpdateTestPattern(testPattern)
        coroutine.yield()
    end
end
