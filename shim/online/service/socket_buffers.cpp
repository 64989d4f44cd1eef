// The service socket's buffers set to the system's largest.
#include "socket_buffers.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

namespace shim::online {
namespace {

// One buffer of the socket: ENet's option for it, where its largest size is read and its name.
struct SocketBuffer {
    ENetSocketOption option;
    const char* max_path;
    const char* name;
};
constexpr SocketBuffer kSocketBuffers[] = {
    {ENET_SOCKOPT_RCVBUF, kReceiveBufferMaxPath, "receive"},
    {ENET_SOCKOPT_SNDBUF, kSendBufferMaxPath, "send"},
};

// The whole positive number the file at `path` holds; 0 when it cannot be read or holds none.
int ReadSize(const char* path) {
    std::ifstream file(path);
    long long size = 0;
    if (!(file >> size) || size <= 0) return 0;
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// Each buffer in turn; the first that cannot be set is named.
std::string use_largest_socket_buffers(ENetSocket socket) {
    for (const SocketBuffer& buffer : kSocketBuffers) {
        const int size = ReadSize(buffer.max_path);
        if (size == 0)
            return std::string("the socket keeps ENet's ") + buffer.name + " buffer: " + buffer.max_path +
                   " gives no size";
        if (enet_socket_set_option(socket, buffer.option, size) != 0)
            return std::string("the socket keeps ENet's ") + buffer.name + " buffer: the system refused " +
                   std::to_string(size) + " bytes (" + std::strerror(errno) + ")";
    }
    return {};
}

}  // namespace shim::online
