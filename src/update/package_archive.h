// Unpacking an update package: a gzip-compressed tar archive whose entries all sit in one top
// folder ("tavlen/…"). Only folders and regular files are unpacked (an executable bit is kept);
// links, devices, absolute names, "." or ".." parts, and entries outside the top folder refuse the
// whole package. The package is unpacked into a folder that must not exist yet; on any failure that
// folder is removed again, so nothing is left half-unpacked. Blocking; no locks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::update {

inline constexpr std::string_view kPackageTopFolder = "tavlen";

// Unpacks the top folder's contents of `archive` into `into` (created here). At most `max_bytes`
// of unpacked file contents. Failure: "the update package could not be unpacked: …".
std::expected<void, std::string> unpack_package(const std::filesystem::path& archive,
                                                const std::filesystem::path& into,
                                                std::uint64_t max_bytes);

}  // namespace tavlen::update
