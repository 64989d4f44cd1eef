-- Objects for the list tests. Action 1 spawns an effect child (action 2, end-spawn mode 1) on its
-- first frame and then runs one more frame; action 2 is one frame long.
actions = {
  { { 1, nil, function(self) self:CreateEffect(0, 2, 10, 0, 1) end }, { 1 } },
  { { 1 } },
}
