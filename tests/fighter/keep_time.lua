-- Action 1: three two-frame steps. Event 10 changes to action 2 (two three-frame steps) keeping
-- the elapsed frames; event 20 to action 3 (one frame), which is shorter than them.
actions = {
  { { 2 }, { 2 }, { 2 } },
  { { 3 }, { 3 } },
  { { 1 } },
}
objects = {
  probe = {
    states = { { [10] = 2, [20] = 3 }, {}, {} },
    behaviors = {
      function(self) return 1 end,
      function(self) return 2, true end,
      function(self) return 3, true end,
    },
  },
}
