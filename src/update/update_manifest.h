// The update host's manifest ("latest.json"): the newest version, its release notes and date, and
// per platform ("linux-x86_64") the package's address and its signature (base64 of a minisign
// signature text). Also the order of versions ("1.2.10" after "1.2.9"; "1.3.0-beta" before
// "1.3.0"). Pure functions; no locks.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tavlen::update {

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformPackage> platforms;
};

// Failure: "the update host's manifest could not be read: …", one line.
std::expected<UpdateManifest, std::string> parse_manifest(std::string_view text);

// A member of a JSON object that is a string; nothing when it is absent or of another kind.
std::optional<std::string> string_member(const json::Value& object, std::string_view key);

// The platform this program was built for, as the manifest names it: "linux-x86_64".
std::string_view this_platform();

// <0, 0 or >0 as `a` comes before, equals or comes after `b`; nothing when either is not a
// version (dot-separated numbers, an optional "v" before and a "-tag" of letters, digits, dots and dashes after).
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace tavlen::update
