-- The shared battle effects (fighter/common_fx): hit sparks, guard sparks, dust, a green flame
-- spark and a white flash. The hit-effect ids of the collision table name these actions by
-- number, in this order; an action whose name holds 緑 is drawn with the green effect shading.

actions, moves, variables = {}, {}, {}

moves[1] = { function(v) return v end, function(v) return v end }
-- Opacity falling from 100 to 0 in about `frames` frames.
local function FadeDriver(frames)
    variables[#variables + 1] = {
        function(v) return 100 end,
        function(v) return math.max(0, v - 100 / frames) end,
    }
    return #variables - 1
end
-- Scale growing by `step` percent a frame.
local function GrowDriver(start, step)
    variables[#variables + 1] = {
        function(v) return start end,
        function(v) return v + step end,
    }
    return #variables - 1
end

local function Effect(name, image, frames, grow, sound)
    local fade, scale = FadeDriver(frames), GrowDriver(grow[1], grow[2])
    actions[#actions + 1] = {
        name = name, category = 7,
        { frames,
          function(self)
              self:SetVariable(0, fade)
              self:SetVariable(2, scale)
              self:SetVariable(3, scale)
              if sound then self:CreateSound(sound) end
          end,
          -- No colour values: the drawer's colour is added to the sprite's.
          function(self) self:SetImage(IMAGE[image], 0, 0, 1, 1, 0, 4) end },
    }
end

Effect("spark_small", "spark_small", 10, { 70, 6 }, "se_hit_light")
Effect("spark_large", "spark_large", 14, { 70, 5 }, "se_hit_heavy")
Effect("spark_guard", "spark_guard", 12, { 60, 5 }, "se_guard")
Effect("dust", "dust", 20, { 60, 3 })
Effect("緑炎spark", "spark_green", 16, { 70, 5 }, "se_hit_heavy")
Effect("flash", "flash", 8, { 100, 10 })
