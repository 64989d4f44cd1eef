-- The demo game's version text, shown on the developer status line.
version = "Demo 0.1"
