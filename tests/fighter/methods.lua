-- Objects for the method tests. Action 1 keeps the object's self in the global "me" on its first
-- frame; action 2 is a plain action for children. Variable 1 holds 50. "judge" starts in state 1,
-- where category 1 sends event 1 to state 2.
actions = {
  { { 1, nil, function(self) me = self end }, { 1 } },
  { { 2 } },
}
variables = {
  { function(value) return 50 end, function(value) return value end },
}
objects = {
  shot = { states = { {} }, behaviors = { function(self) return 2 end } },
  judge = {
    states = { {}, {} },
    behaviors = { function(self) return 1 end, function(self) return 2 end },
    stateCategories = { { [1] = 2 } },
  },
}
