// The links a client can be started on, one for each way of reaching the service. (The test hub
// makes its own.)
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board_defs.h"
#include "random_source.h"
#include "service_address.h"
#include "service_link.h"

namespace shim::online {

// udp: a gravnor-service at `address`, over ENet, on an I/O thread of the link's own that blocks
// in ENet until traffic, a timer or a wake-up from a caller. Connecting starts at Link::open; a
// connection that fails or is lost is tried again every Client::kSignInRetryMs.
std::unique_ptr<Link> make_udp_link(const ServiceAddress& address);

// local: the service core inside the game on the records file `database` (the account's
// local-service.db), with no network, the defined boards kept in it (a changed board adds its
// line to `changes`). A damaged records file is set aside as NAME.damaged[-N] (its journal files
// with it) and a fresh one made, with a line for the player in `warnings`. Null, with a message
// naming the file, when the records cannot be opened or the boards cannot be kept.
std::unique_ptr<Link> make_local_link(const std::filesystem::path& database, std::span<const BoardDef> boards,
                                      RandomSource random, std::string* error, std::vector<std::string>* changes,
                                      std::vector<std::string>* warnings);

}  // namespace shim::online
