-- The victory scene after a match: the winning team drops in, the opponents it beat and the rest
-- of the roster walk in, everybody strikes a pose, then the colours fade in. How many lines take
-- part follows the battle profile's deciding score.
Victory = {}

-- Frames the scene stays up after the poses while its colours fade in (the fade takes about 470).
Victory.fade_frames = 480

-- Plays the victory scene to its end from the main flow's coroutine (it yields once a frame) and
-- disposes of it; a file of the scene that failed to load is an error. `skip`, when given, is
-- asked every frame whether to hurry the fade. Answers the congratulations type (1 to 3), or nil
-- when the game declares no victory scene.
function Victory.Play(skip)
    local scene = rawget(SceneConfig, "congratulations_scene")
    if scene == nil then return nil end
    scene:Start()
    while true do
        local ready, failure = scene:IsReady()
        if ready then break end
        if failure then error("the victory scene cannot be shown: " .. failure) end
        coroutine.yield()
    end
    Congratulations.Start()
    while Congratulations.GetType() == 0 do coroutine.yield() end
    for frame = 1, Victory.fade_frames do
        if skip and skip() then
            -- A skip ends the fade within about 30 frames.
            Congratulations.Skip()
            for _ = 1, 30 do coroutine.yield() end
            break
        end
        coroutine.yield()
    end
    local congratulationsType = Congratulations.GetType()
    scene:Dispose()
    return congratulationsType
end
