-- The demo game's battle parameters.
GameParams = {
    battle = {
        round_time = 99,
        round_count = 2,
        team_size = 3,
    },
}
