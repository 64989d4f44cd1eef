// The root node's stage configuration language: a Lua chunk run in a throw-away state whose
// globals are the functions BattleField, Scrolls, Scroll, Panel, Image, Objects and Object; every
// other global reads as a function that does nothing.
#pragma once

#include <string>
#include <string_view>

namespace application {

class BgRootNode;

namespace bg_node_detail {

// Runs the configuration text in a fresh state that builds the root's tree; nodes the script made
// but attached nowhere are deleted with the state. Errors are logged by the script host. Answers
// the message of a text that does not load as a chunk (nothing of it ran), or why the text was
// refused (a function's list longer than its limit); empty otherwise, also after another
// run-time error (what was built before it stays).
std::string RunStageLanguage(BgRootNode& root, std::string_view text, const char* chunkName);

}  // namespace bg_node_detail
}  // namespace application
