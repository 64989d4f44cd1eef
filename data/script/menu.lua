-- The demo game's menus. The title screen is its only menu for now.
Menu = {}

-- Shows the test pattern while the test switch or any player's select button (Backspace on the
-- keyboard) is held, and the title otherwise.
function Menu.UpdateTestPattern(shown)
    local wanted = KZR.PushedTestSwitch() or KZR.AnyUserOperation("select", true)
    if wanted and not shown then
        SceneConfig.test_mode_scene:Start()
    elseif shown and not wanted then
        SceneConfig.test_mode_scene:Dispose()
    end
    return wanted
end
