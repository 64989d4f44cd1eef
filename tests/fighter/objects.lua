-- Objects for the object tests.
-- Action 1 launches the named child "shot" on its first frame; action 2 is the shot's two-frame
-- flight; action 3's frame function raises an error; action 4 shows image 0 in two passes;
-- action 5 is a loop of empty steps.
actions = {
  { { 1, nil, function(self) self:CreateObject("shot", 5, 0) end }, { 30 } },
  { { 2 } },
  { { 1, nil, function(self) error("step failed") end }, { 1 } },
  { { 1, nil, function(self) self:SetImage(0, 4, -4, 1, 1, 2, 3) end } },
  { { 0 }, 1 },
}
-- Move 1 starts at 2 and then grows by 1 a frame, asking to turn.
moves = {
  { function(value) return 2, false end, function(value) return value + 1, true end },
}
variables = {
  { function(value) return 50 end, function(value) return value + 1 end },
}
objects = {
  shot = { states = { {} }, behaviors = { function(self) return 2 end } },
  looper = {
    states = { { [10] = 2 }, {} },
    behaviors = { function(self) return 1 end, function(self) return 5, true end },
  },
  guard = {
    states = { {} },
    stateCategories = {
      { [1] = 2 },
      { [100] = 2, [101] = 2, [102] = 2, [103] = 2, condition = 1 },
      { [100] = 2, [101] = 2, [102] = 2, [103] = 2, [104] = 2, [105] = 2, [106] = 2, [107] = 2, condition = 1 },
    },
  },
}
