// The sound generator: turns the sound sources (`*.sound`) into the runtime data folder's sound
// banks, `sound/<id>.bnk`, written with the sound kit's own bank writer, and the streamed media,
// `sound/<media id>.ogg` (`sound/Japanese/<media id>.ogg` when language-specific).
//
// A source holds one declaration a line, `key=value` options, `#` comments:
//   bank <name>
//   param <name> default= min= max=
//   switch <group> <value>...            state <group> <value>... transition=<ms>
//   curve <name> <x>:<y>...
//   media <name> synth=<recipe> [env=a,d,s,r] seconds= [rate=] [channels=] [codec=vorbis|pcm]
//         [stream] [localized] [loop=<s>:<s>] [seed=] [quality=]
//   sound <name> media=<m> | random=<s>[:<weight>],... | switch=<group> <value>=<s>... [default=<s>]
//         [volume=] [pitch=] [loop=] [positional] [pan=] [music] [priority=] [max=] [fadein=]
//         [bind=<param>:volume|pitch:<curve>]... [state=<group>:<value>:<dB>]...
//   event <name> <action>; <action>...
// Actions: play <s>, stop <s>|all, pause <s>|all, resume <s>|all, volume <s> <dB>, unvolume <s>,
// switch <g> <v>, state <g> <v>, param <p> <v>, reset <p>; each may take delay=<ms>, fade=<ms>
// and `global` (every object, not only the posting one).
//
// Every declaration after a `bank` line belongs to that bank. Parameters, switch and state groups
// and curves are declared once, in any bank, and every bank that uses one gets its definition;
// a name declared twice must be declared alike. Sounds name earlier sounds of their bank. Event,
// media and bank names are unique across all sources, and no two names share an id. Each bank
// is read back through the bank reader before it is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mediagen/mediagen.h"

namespace application::soundgen {

// The folder below `sound/` that language-specific media lie in.
inline constexpr const char* kLanguageFolder = "Japanese";

using mediagen::OutputFile;
using mediagen::Source;

// The banks and streamed media of the sources, in declaration order. False with the first error
// as "<source>:<line>: <message>".
bool Generate(std::span<const Source> sources, std::vector<OutputFile>& files, std::string& error);

}  // namespace application::soundgen
