// The service socket's buffers: as large as the system lets a program make them, so that a burst
// of datagrams (a flood of forged connect requests among them) waits in the kernel while the
// service is busy or short of CPU, rather than being dropped with the players' own.
#pragma once

#include <enet/enet.h>

#include <string>

namespace shim::online {

// Where the system says how large a program may make a socket's receive and send buffers.
inline constexpr const char* kReceiveBufferMaxPath = "/proc/sys/net/core/rmem_max";
inline constexpr const char* kSendBufferMaxPath = "/proc/sys/net/core/wmem_max";

// Sets `socket`'s receive and send buffers to the largest the system allows. Empty when both were
// set; otherwise one line saying which buffer kept its size and why.
std::string use_largest_socket_buffers(ENetSocket socket);

}  // namespace shim::online
