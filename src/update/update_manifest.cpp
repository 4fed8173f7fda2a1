/*
 * Reads the update host's JSON manifest into plain structs and puts versions in order.
 * parse_version is the base of both: parse_manifest uses it to refuse a version that could not be
 * compared later, and compare_versions applies it to both sides before it goes through the numbers
 * and then the tags. Absent optional members stay empty, while a missing version or an incomplete
 * platform entry refuses the whole manifest.
 */
#include "update/update_manifest.h"

#include <charconv>
#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace tavlen::update {
namespace {

struct Parsed {
  std::vector<unsigned long long> numbers;
  // A view into the text given to parse_version, which must outlive the Parsed.
  std::string_view tag;
};

std::optional<Parsed> parse_version(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  Parsed p;
  // The first dash or plus ends the numbers: "v1.3.0-beta" gives 1, 3, 0 and the tag "beta", while
  // "1.3.0+7" gives the numbers alone.
  std::size_t dash = v.find_first_of("-+");
  if (dash != std::string_view::npos) {
    // A tag or build name holds letters, digits, dots and dashes only: the version also names a
    // folder beside the program while it is unpacked.
    for (char c : v.substr(dash + 1)) {
      const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                           c == '-' || (c == '+' && v[dash] == '-');
      if (!allowed) return std::nullopt;
    }
    p.tag = v.substr(dash + 1);
    if (v[dash] == '+') p.tag = {};  // build metadata does not order
    v = v.substr(0, dash);
  }
  while (true) {
    std::size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Each part must be digits from end to end: "1..2", "1.x" and a number too large for the type
    // are all refused.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    p.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  if (p.numbers.size() > 4) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr) return std::nullopt;
  if (auto s = v->as_string()) return std::string(*s);
  return std::nullopt;
}

std::string_view this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  // No manifest is expected to list this name, so a build for another processor finds no package.
  return "linux-unknown";
#endif
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse_version(a);
  auto pb = parse_version(b);
  if (!pa || !pb) return std::nullopt;
  for (std::size_t i = 0; i < std::max(pa->numbers.size(), pb->numbers.size()); ++i) {
    // A missing number counts as 0, so "1.2" equals "1.2.0" and comes before "1.2.1".
    unsigned long long x = i < pa->numbers.size() ? pa->numbers[i] : 0;
    unsigned long long y = i < pb->numbers.size() ? pb->numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (pa->tag.empty() != pb->tag.empty()) return pa->tag.empty() ? 1 : -1;
  // Two tags are compared as text, so "alpha" comes before "beta"; two empty tags are equal.
  int c = pa->tag.compare(pb->tag);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::expected<UpdateManifest, std::string> parse_manifest(std::string_view text) {
  auto fail = [](std::string why) { return std::unexpected("the update host's manifest could not be read: " + why); };
  auto value = json::parse(text);
  if (!value) return fail(value.error());
  if (!value->is_object()) return fail("it is not a JSON object");
  UpdateManifest m;
  auto version = string_member(*value, "version");
  // The version has to parse, not just be present: it is compared with the running one and later
  // becomes part of a folder name.
  if (!version || !parse_version(*version)) return fail("it names no version");
  m.version = *version;
  m.notes = string_member(*value, "notes");
  m.pub_date = string_member(*value, "pub_date");
  const json::Value* platforms = value->find("platforms");
  if (platforms == nullptr || !platforms->is_object()) return fail("it has no platforms");
  for (const auto& member : *platforms->as_object()) {
    auto url = string_member(member.value, "url");
    auto signature = string_member(member.value, "signature");
    // One incomplete entry refuses the manifest, even when it is for another platform.
    if (!url || !signature) return fail("the platform " + std::string(member.key) + " has no url or signature");
    m.platforms[std::string(member.key)] = PlatformPackage{*url, *signature};
  }
  return m;
}

}  // namespace tavlen::update
