-- Three states. State 1 plays action 1 (one frame, looping); event 10 leads to state 3, whose
-- behaviour chooses no action; event 20 leads to state 2, which plays the two-frame action 2 and
-- returns to state 1 on the action-end event (id 5).
actions = {
  { { 1 }, 1 },
  { { 2 } },
}
objects = {
  probe = {
    states = {
      { [10] = 3, [20] = 2 },
      { [5] = 1 },
      { [20] = 1 },
    },
    behaviors = {
      function(self) return 1 end,
      function(self) return 2 end,
      function(self) return -1 end,
    },
  },
}
