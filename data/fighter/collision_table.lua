-- The fighters' collision boxes. The demo has no fighters yet.
collision_table = {}
