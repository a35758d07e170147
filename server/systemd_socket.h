#pragma once

#include "server/listen_socket.h"

namespace pollvane::server {

// The socket to answer on: the one systemd passes (socket activation: LISTEN_PID is this
// process and LISTEN_FDS is 1, the socket is descriptor 3), otherwise a new one on `address`.
// A socket from systemd outlives a restart of the program, so connections that arrive while it
// restarts wait in its backlog instead of being refused.
// Throws std::runtime_error when systemd passes something other than one listening TCP socket,
// or when the address cannot be listened on.
ListenSocket OpenListenSocket(const ListenAddress& address);

}  // namespace pollvane::server
