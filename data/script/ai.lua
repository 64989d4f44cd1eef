-- The computer opponents' behaviour. The demo has no fighters yet.
AI = {}
