-- The computer opponents' settings per fighter. The demo has no fighters yet.
ai_config = {}
