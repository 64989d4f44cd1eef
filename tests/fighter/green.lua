-- The shared effect bank's actions: a green mark anywhere in a name flags the action; an action
-- without a name string, or beyond the 512 flags, flags nothing.
actions = {}
for i = 1, 513 do actions[i] = { { 1 } } end
actions[2].name = "緑の炎"
actions[3].name = "火炎・緑"
actions[4].name = 42
actions[5].name = "炎"
actions[512].name = "緑"
actions[513].name = "緑"
