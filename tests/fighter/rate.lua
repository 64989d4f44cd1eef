-- Action 1: a two-frame step that shows image 0 on every frame it runs, then a one-frame step
-- that shows nothing.
actions = {
  { { 2, nil, function(self) self:SetImage(0) end }, { 1 } },
}
