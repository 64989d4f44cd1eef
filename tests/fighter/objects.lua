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
-- Move 1 starts at 2 and then grows by 1 a frame, asking to turn; move 2 raises an error.
moves = {
  { function(value) return 2, false end, function(value) return value + 1, true end },
  { function(value) error("move failed") end },
}
-- Variable 1 starts at 50 and grows by 1 a frame; variable 2 raises an error.
variables = {
  { function(value) return 50 end, function(value) return value + 1 end },
  { function(value) error("driver failed") end },
}
-- "dud" goes to a state without an action at event 10; "faulty" raises an error in the behaviour
-- of that state; "stillborn" raises one in its first behaviour, as it is made.
objects = {
  shot = { states = { {} }, behaviors = { function(self) return 2 end } },
  dud = { states = { { [10] = 2 }, {} }, behaviors = { function(self) return 2 end, function(self) return -1 end } },
  faulty = {
    states = { { [10] = 2 }, {} },
    behaviors = { function(self) return 2 end, function(self) error("behaviour failed") end },
  },
  stillborn = { states = { {} }, behaviors = { function(self) error("behaviour failed") end } },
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
