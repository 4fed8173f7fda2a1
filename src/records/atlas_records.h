// The atlas records exchanged with the page, all with snake_case keys: the account's context
// (workspaces, by-request and not-here channels) and the scope of a request (read from command
// arguments), the links that await a verdict (written, and read back inside verdicts), the verdicts
// themselves (read), and the node kind and link entries of views and snapshots (written).
// Plain values; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.h"

namespace tavlen::records {

enum class WorkspacePart : std::uint8_t { member, guest };
enum class WorkspaceKind : std::uint8_t { work, personal };
// Which of the context's workspaces a request covers.
enum class AtlasScope : std::uint8_t { all, work, personal };

// Whether `scope` admits a workspace of `kind`: "all" every one, otherwise only its own kind.
bool scope_covers(AtlasScope scope, WorkspaceKind kind);

struct ByRequestChannel {
  std::string id;
  std::string name;
  friend bool operator==(const ByRequestChannel&, const ByRequestChannel&) = default;
};

// A channel of one of the context's workspaces that is not on this computer; it belongs to the
// workspace whose `id` equals `workspace_id` byte for byte.
struct NotHereChannel {
  std::string workspace_id;
  std::string id;
  std::string name;
  friend bool operator==(const NotHereChannel&, const NotHereChannel&) = default;
};

// As an array: six or seven elements; the sixth (`label`) may be null, a seventh is `by_request`.
struct ContextWorkspace {
  std::string id;
  std::string name;
  WorkspacePart part = WorkspacePart::member;
  bool home = false;
  WorkspaceKind kind = WorkspaceKind::work;
  std::optional<std::string> label;  // absent or null: none; "" is a present, empty label
  std::vector<ByRequestChannel> by_request;  // absent: empty; null is refused
  friend bool operator==(const ContextWorkspace&, const ContextWorkspace&) = default;
};

// The `context` argument of atlas_set_context. As an array: one or two elements.
struct AtlasContext {
  std::vector<ContextWorkspace> workspaces;
  std::vector<NotHereChannel> not_here;  // absent: empty
  friend bool operator==(const AtlasContext&, const AtlasContext&) = default;
};

// One link that leaves a channel: the note that holds it and the target as the note writes it.
struct LinkPair {
  std::string from;
  std::string target;
  friend bool operator==(const LinkPair&, const LinkPair&) = default;
};

enum class ConfirmedKind : std::uint8_t { note, ambiguous, closed, missing, unavailable };

// The page's verdict on one LinkPair, tagged by `kind`. For "note" the target is the note at
// `path` in the channel whose vault id is `vault_id`; for the other kinds both are empty.
// Read from {"kind":"note","vault_id":..,"path":..} (other keys ignored) or from the array
// ["note", vault_id, path]; the other kinds as {"kind":..} or [kind] alone.
struct Confirmed {
  ConfirmedKind kind = ConfirmedKind::missing;
  std::string vault_id;
  std::string path;
  friend bool operator==(const Confirmed&, const Confirmed&) = default;
};

// The `answers` argument of atlas_confirm: pairs, each a two-element array.
using ConfirmAnswers = std::vector<std::pair<LinkPair, Confirmed>>;

// The kind of a snapshot node or a view circle, written under `kind`.
enum class AtlasNodeKind : std::uint8_t { workspace, channel, folder, note };

// One link of a view note, written {"id","title","place"}.
struct LinkEntry {
  std::string id;
  std::string title;
  std::string place;
  friend bool operator==(const LinkEntry&, const LinkEntry&) = default;
};

// Writes `kind` and the node kind's name as one member of the object being written.
void write_node_kind_field(json::Writer& w, AtlasNodeKind kind);
// Writes `key` ("links_out" or "links_in") and the entries as one member; an empty list as [].
void write_link_list_field(json::Writer& w, std::string_view key, const std::vector<LinkEntry>& links);

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::WorkspacePart> {
  using E = tavlen::records::WorkspacePart;
  static constexpr auto variants =
      std::to_array<json::Variant<E>>({{"member", E::member}, {"guest", E::guest}});
};

template <>
struct tavlen::json::Describe<tavlen::records::WorkspaceKind> {
  using E = tavlen::records::WorkspaceKind;
  static constexpr auto variants =
      std::to_array<json::Variant<E>>({{"work", E::work}, {"personal", E::personal}});
};

template <>
struct tavlen::json::Describe<tavlen::records::AtlasScope> {
  using E = tavlen::records::AtlasScope;
  static constexpr auto variants = std::to_array<json::Variant<E>>(
      {{"all", E::all}, {"work", E::work}, {"personal", E::personal}});
};

template <>
struct tavlen::json::Describe<tavlen::records::ByRequestChannel> {
  using T = tavlen::records::ByRequestChannel;
  static constexpr auto record = json::record<T>("ByRequestChannel",
      json::field("id", &T::id),
      json::field("name", &T::name));
};

template <>
struct tavlen::json::Describe<tavlen::records::NotHereChannel> {
  using T = tavlen::records::NotHereChannel;
  static constexpr auto record = json::record<T>("NotHereChannel",
      json::field("workspace_id", &T::workspace_id),
      json::field("id", &T::id),
      json::field("name", &T::name));
};

template <>
struct tavlen::json::Describe<tavlen::records::ContextWorkspace> {
  using T = tavlen::records::ContextWorkspace;
  static constexpr auto record = json::record<T>("ContextWorkspace",
      json::field("id", &T::id),
      json::field("name", &T::name),
      json::field("part", &T::part),
      json::field("home", &T::home),
      json::field("kind", &T::kind),
      json::field("label", &T::label),
      json::field("by_request", &T::by_request).defaulted());
};

template <>
struct tavlen::json::Describe<tavlen::records::AtlasContext> {
  using T = tavlen::records::AtlasContext;
  static constexpr auto record = json::record<T>("AtlasContext",
      json::field("workspaces", &T::workspaces),
      json::field("not_here", &T::not_here).defaulted());
};

template <>
struct tavlen::json::Describe<tavlen::records::LinkPair> {
  using T = tavlen::records::LinkPair;
  static constexpr auto record = json::record<T>("LinkPair",
      json::field("from", &T::from),
      json::field("target", &T::target));
};

template <>
struct tavlen::json::Describe<tavlen::records::ConfirmedKind> {
  using E = tavlen::records::ConfirmedKind;
  static constexpr auto variants = std::to_array<json::Variant<E>>(
      {{"note", E::note}, {"ambiguous", E::ambiguous}, {"closed", E::closed},
       {"missing", E::missing}, {"unavailable", E::unavailable}});
};

// Tagged by `kind`, so read by hand; the fields of the "note" variant come from a description.
template <>
struct tavlen::json::Codec<tavlen::records::Confirmed> {
  static Result<void> read(Source& src, tavlen::records::Confirmed& out);
};

template <>
struct tavlen::json::Describe<tavlen::records::AtlasNodeKind> {
  using E = tavlen::records::AtlasNodeKind;
  static constexpr auto variants = std::to_array<json::Variant<E>>(
      {{"workspace", E::workspace}, {"channel", E::channel}, {"folder", E::folder}, {"note", E::note}});
};

template <>
struct tavlen::json::Describe<tavlen::records::LinkEntry> {
  using T = tavlen::records::LinkEntry;
  static constexpr auto record = json::record<T>("LinkEntry",
      json::field("id", &T::id),
      json::field("title", &T::title),
      json::field("place", &T::place));
};
