// The refusal that names the channels' folders and leftovers found inside a folder to be brought
// in. Reads only the records of the live ones (channel_records.h); no state; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "records/bring_in_records.h"

namespace tavlen::bring_in {

// The paths of the entries whose `live` equals `live`, in list order, joined by ", ".
std::string join_leftover_names(const std::vector<records::InTheWay>& found, bool live);

// Up to three sentences joined by one space: the live folders, the leftovers, and the live
// folders whose record cannot be read. Empty for an empty list.
std::string found_inside_message(const std::vector<records::InTheWay>& found);

}  // namespace tavlen::bring_in
