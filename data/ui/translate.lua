-- The UI texts' translations, by language. The demo shows no texts yet.
translate = {}
