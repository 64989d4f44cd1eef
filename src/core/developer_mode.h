// The developer switch: "--dev" on the command line or GRAVNOR_DEV=1 in the environment. Only
// with it do the developer keys and the scripts' key query act; start-up sets it once, before the
// render thread starts, and anything may read it afterwards.
#pragma once

namespace application {

bool IsDeveloperMode();
void SetDeveloperMode(bool on);

}  // namespace application
