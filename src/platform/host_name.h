// The computer's host name (`gethostname`), as the system gives its bytes. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace tavlen::platform {

// Nothing when the system gives no name.
std::optional<std::string> host_name();

}  // namespace tavlen::platform
