// The channel services' index connection (vaults/index_connection.h) made of the channel's index
// database: its rebuild walks the folder and brings the rows in line with it. Takes no lock; the
// caller holds the channel's own lock around every use.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "vaults/index_connection.h"

namespace tavlen::index {

// Opens the channel's `.context/index.sqlite` (creating it with its schema when missing). A
// channel folder that is gone is not made again: the failure is the system's text.
std::expected<std::unique_ptr<vaults::IndexConnection>, std::string> open_index_connection(
    const std::filesystem::path& folder);

}  // namespace tavlen::index
