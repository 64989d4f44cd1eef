-- The fighters' command inputs. The demo has no fighters yet.
command_table = {}
