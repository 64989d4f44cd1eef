-- The demo game's sound settings: the banks the scripts use and the starting volumes.
SoundConfig = {
    banks = {"Init", "bgm", "system_se", "announce_voice"},
    volume = {bgm = 80, se = 80, voice = 80},
}
