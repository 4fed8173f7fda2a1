// This process's id, and whether another process of a given id may still be running: what names
// and guards the work files a process leaves beside its results. Thread-safe; takes no lock.
#pragma once

#include <cstdint>

namespace tavlen::platform {

std::uint64_t this_process_id();

// False only when no process of that id exists now; one that exists but belongs to another user
// counts as running. An id may have been taken again by an unrelated process since.
bool process_may_be_running(std::uint64_t id);

}  // namespace tavlen::platform
