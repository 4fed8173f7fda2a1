// The serve door's port from one start to the next. The page's local storage belongs to its origin,
// and the origin holds the port, so a start on a new port would show a page without what the person
// set; the door therefore starts on the port of the last start when it is free. The port is kept
// in the application's local data folder ("serve-port"). Takes no lock.
#pragma once

#include <cstdint>
#include <optional>

namespace tavlen::shell {

// The port the last start served on, when one was kept and reads as a port.
std::optional<std::uint16_t> last_serve_port();

// Keeps `port` for the next start; a failure only costs the next start its port.
void keep_serve_port(std::uint16_t port);

}  // namespace tavlen::shell
