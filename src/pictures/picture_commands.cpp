/*
 * Turns the page's picture and embed calls into single picture operations and sends the result
 * back as JSON or bytes. Most commands read their arguments and hand a lambda to answer_on_root,
 * which supplies the channel's root. The two picture write commands decode a binary frame first,
 * because the vault and epoch to guard with travel inside it. The many-picture write shares one
 * state object between pool tasks, and the last to finish answers; the census moves its responder
 * into one task.
 */
#include "pictures/picture_commands.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/binary_frame.h"
#include "core/runtime.h"
#include "json/record.h"
#include "json/writer.h"
#include "pictures/embed_resolution.h"
#include "pictures/picture_census.h"
#include "pictures/picture_paths.h"
#include "pictures/picture_writing.h"
#include "vaults/channel_call.h"
#include "vaults/channel_paths.h"

namespace tavlen::pictures::many {

// One picture of a `picture_write_many` frame.
struct WriteItem {
  std::string rel_path;
  std::optional<std::string> expected_sha;
  // Offsets are not sent: an item's content starts where the sizes of the items before it end.
  std::uint64_t size = 0;
};
struct WriteMeta {
  std::vector<WriteItem> items;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
};

}  // namespace tavlen::pictures::many

// These descriptions have to stand before the first read_binary_frame<WriteMeta> below: an
// explicit specialization must be declared before a use that would instantiate the template.
template <>
struct tavlen::json::Describe<tavlen::pictures::many::WriteItem> {
  using M = tavlen::pictures::many::WriteItem;
  static constexpr auto record = json::record<M>("WriteItem", json::field("relPath", &M::rel_path),
                                                 json::field("expectedSha", &M::expected_sha),
                                                 json::field("size", &M::size));
};
template <>
struct tavlen::json::Describe<tavlen::pictures::many::WriteMeta> {
  using M = tavlen::pictures::many::WriteMeta;
  static constexpr auto record = json::record<M>("WriteManyMeta", json::field("items", &M::items),
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault).defaulted());
};

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;
using core::Call;
using core::Responder;
using core::Managed;
using Root = const fs::path&;
using vaults::PinArgs;

constexpr auto kPin = PinArgs::epoch_and_vault;

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// Reads the string arguments `keys` in order; false when one was refused (the call is answered).
template <std::size_t N>
bool read_strings(Call& call, const char* const (&keys)[N], std::string (&out)[N]) {
  // N is deduced from both arrays, so key and output lists of different lengths do not compile.
  // The first refused key has already been answered, so the caller must return without answering
  // again.
  for (std::size_t i = 0; i < N; ++i) {
    auto value = core::arg<std::string>(call, keys[i]);
    if (!value) {
      call.responder.error(std::move(value.error()));
      return false;
    }
    out[i] = std::move(*value);
  }
  return true;
}

std::string too_many() { return "at most " + std::to_string(kManyAtOnce) + " pictures in one call"; }

std::string embed_json(const records::EmbedResolution& resolution) { return json::write_text(resolution); }

}  // namespace

void picture_read_command(Call call, Managed& app) {
  std::string rel[1];
  if (!read_strings(call, {"relPath"}, rel)) return;
  // The lambda holds `rel` by reference, so this relies on answer_on_root running it before
  // returning, as do the other lambdas here that capture locals.
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> std::expected<vaults::BytesAnswer, std::string> {
    auto bytes = read_picture(root, rel[0]);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return vaults::BytesAnswer{std::move(*bytes)};
  });
}

void picture_read_many_command(Call call, Managed& app) {
  auto paths = core::arg<std::vector<std::string>>(call, "relPaths");
  if (!paths) return call.responder.error(std::move(paths.error()));
  if (paths->size() > kManyAtOnce) return call.responder.error(too_many());
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> std::expected<vaults::BytesAnswer, std::string> {
    std::string out;
    core::append_u32(out, static_cast<std::uint32_t>(paths->size()));
    std::size_t held = 0;
    for (const auto& rel : *paths) {
      // The test comes before the read and counts picture bytes only, so the answer can pass
      // kManyBytes by almost one picture. With pictures of 20,971,520 bytes, three make
      // 62,914,560, under 67,108,864, so a fourth is read and `held` becomes 83,886,080; the fifth
      // is refused.
      auto bytes = held < kManyBytes ? read_picture(root, rel)
                                     : std::expected<std::string, std::string>(std::unexpect, kAnswerFull);
      out += bytes ? '\x01' : '\x00';
      const std::string& part = bytes ? *bytes : bytes.error();
      core::append_u32(out, static_cast<std::uint32_t>(part.size()));
      out += part;
      if (bytes) held += bytes->size();
    }
    return vaults::BytesAnswer{std::move(out)};
  });
}

void picture_write_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::WritePictureMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  auto guarded = vaults::guard_channel(app, vaults::ChannelPin{meta.vault, meta.expected_epoch});
  if (!guarded) return call.responder.error(std::move(guarded.error()));
  guarded->services.reset();
  auto outcome = write_picture(guarded->root, meta.rel_path, frame->payload, meta.expected_sha);
  if (!outcome) return call.responder.error(std::move(outcome.error()));
  call.responder.json(json_string(outcome_word(*outcome)));
}

void picture_write_many_command(Call call, Managed& app) {
  // The call is kept whole while the writes run: the frame's payload is a view of its body.
  struct Writes {
    explicit Writes(Call c) : call(std::move(c)) {}
    Call call;
    std::optional<core::BinaryIpcFrame<many::WriteMeta>> frame;
    fs::path root;
    std::vector<std::string> answers;
    // char rather than bool: vector<bool> packs its elements into shared words, and tasks setting
    // neighbouring flags would race.
    std::vector<char> landed;  // per item: a new name landed in its folder, which is flushed at the end
    std::atomic<std::size_t> left{0};
  };
  // The call moves to its final place before the frame is decoded, because a later move of the
  // body could leave the payload view pointing at old storage.
  auto writes = std::make_shared<Writes>(std::move(call));
  Responder& responder = writes->call.responder;
  auto frame = core::read_binary_frame<many::WriteMeta>(writes->call.body);
  if (!frame) return responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  if (meta.items.size() > kManyAtOnce) return responder.error(too_many());
  // Each size is checked against what is left, so no sum can wrap around to the payload's length.
  const auto sizes_wrong = [] { return std::string("binary ipc: the pictures' sizes do not add up to the payload"); };
  std::uint64_t total = 0;
  for (const auto& item : meta.items) {
    // `total` stays at or below the payload's length, so the subtraction cannot wrap. For a
    // payload of 10 bytes, sizes 6 and 4 pass; 6 and 5 stop here, with only 4 left; 6 and 3 finish
    // the loop and fail the equality test after it.
    if (item.size > frame->payload.size() - total) return responder.error(sizes_wrong());
    total += item.size;
  }
  if (total != frame->payload.size()) return responder.error(sizes_wrong());
  auto guarded = vaults::guard_channel(app, vaults::ChannelPin{meta.vault, meta.expected_epoch});
  if (!guarded) return responder.error(std::move(guarded.error()));
  guarded->services.reset();
  // Taken before the frame is moved away; `meta` refers into that local frame and must not be read
  // afterwards.
  const std::size_t count = frame->meta.items.size();
  // With no items no task would run, and so none would answer.
  if (count == 0) return responder.json("[]");
  writes->frame = std::move(*frame);
  writes->root = std::move(guarded->root);
  writes->answers.resize(count);
  writes->landed.resize(count, 0);
  // Slots and count are set before the first task is spawned: a task may finish at once, and a
  // later resize would move slots under running tasks.
  writes->left = count;
  // Each picture is written on the blocking pool beside the others, as separate calls would be, so
  // that their flushes to the disk overlap; once the last is written each folder they landed in is
  // flushed once, and then the answer goes.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& item = writes->frame->meta.items[i];
    const std::string_view content = writes->frame->payload.substr(at, item.size);
    at += item.size;
    core::Runtime::shared().spawn_blocking([writes, i, content] {
      const auto& item = writes->frame->meta.items[i];
      std::string& answer = writes->answers[i];
      // A standard exception becomes this item's answer, so the countdown below still runs; a task
      // that skipped it would leave the call unanswered.
      try {
        auto outcome = write_picture(writes->root, item.rel_path, content, item.expected_sha, FolderFlush::caller);
        answer = outcome ? json_string(outcome_word(*outcome)) : R"({"error":)" + json_string(outcome.error()) + "}";
        writes->landed[i] = outcome && *outcome != WriteOutcome::exists;
      } catch (const std::exception& e) {
        answer = R"({"error":)" + json_string(std::string("the picture's write stopped: ") + e.what()) + "}";
      }
      // fetch_sub gives the value before the subtraction: with three items the tasks see 3, 2 and
      // 1, and the one that sees 1 goes on. Its default ordering also makes the other tasks'
      // answers and flags visible there.
      if (writes->left.fetch_sub(1) != 1) return;
      std::set<std::string_view> flushed;
      for (std::size_t j = 0; j < writes->answers.size(); ++j) {
        if (!writes->landed[j]) continue;
        const std::string_view rel = writes->frame->meta.items[j].rel_path;
        // The key is the folder part: `a/b.png` and `a/c.png` both give `a` and flush once, while
        // `d.png` gives the empty string, for the root.
        if (flushed.insert(rel.substr(0, rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/'))).second)
          flush_picture_folder(writes->root, rel);
      }
      std::string out = "[";
      for (const auto& one : writes->answers) {
        if (out.size() > 1) out += ',';
        out += one;
      }
      out += ']';
      writes->call.responder.json(std::move(out));
    });
  }
}

void picture_record_write_command(Call call, Managed& app) {
  std::string text[1];
  if (!read_strings(call, {"json"}, text)) return;
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    if (auto wrote = write_picture_record(root, text[0]); !wrote) return std::unexpected(std::move(wrote.error()));
    return "null";
  });
}

void picture_record_read_command(Call call, Managed& app) {
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    auto record = read_picture_record(root);
    if (!record) return std::unexpected(std::move(record.error()));
    // A missing record answers a bare null, while a stored text of `null` answers a quoted JSON
    // string, so the page can tell the two apart.
    return *record ? json_string(**record) : std::string("null");
  });
}

void picture_dir_exists_command(Call call, Managed& app) {
  std::string dir[1];
  if (!read_strings(call, {"dir"}, dir)) return;
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    auto path = vaults::resolve_in_channel(root, dir[0]);
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code ec;
    // A path that resolve_in_channel refuses is an error, but one that is missing, is no folder or
    // cannot be examined is answered false.
    return json_bool(fs::is_directory(*path, ec) && !ec);
  });
}

void picture_move_command(Call call, Managed& app) {
  std::string args[3];
  // The values are used by position below. All three are plain strings, so a changed key order
  // would still compile and pass the wrong one as the digest.
  if (!read_strings(call, {"from", "to", "expectedSha"}, args)) return;
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    auto moved = move_picture(root, args[0], args[1], args[2]);
    if (!moved) return std::unexpected(std::move(moved.error()));
    return json_bool(*moved);
  });
}

void picture_trash_command(Call call, Managed& app) {
  std::string args[3];
  if (!read_strings(call, {"relPath", "expectedSha", "stamp"}, args)) return;
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    auto trashed = trash_picture(root, args[0], args[1], args[2]);
    if (!trashed) return std::unexpected(std::move(trashed.error()));
    return json_bool(*trashed);
  });
}

void picture_census_command(Call call, Managed& app) {
  auto known = core::arg<std::vector<Known>>(call, "known");
  if (!known) return call.responder.error(std::move(known.error()));
  auto guarded = vaults::guard_call(call, app, kPin);
  if (!guarded) return;
  guarded->services.reset();
  // The command returns while the walk may still be running, so the task owns the root, the rows
  // and the responder instead of referring to locals.
  core::Runtime::shared().spawn_blocking(
      [root = std::move(guarded->root), rows = std::move(*known), responder = std::move(call.responder)]() mutable {
        // The responder now belongs to this task alone, so whatever is thrown has to be turned
        // into an answer here.
        try {
          responder.json(write_picture_census(run_picture_census(root, rows)));
        } catch (const std::exception& e) {
          responder.error(std::string("the picture census stopped: the task picture_census panicked with: ") + e.what());
        } catch (...) {
          responder.error("the picture census stopped: the task picture_census panicked");
        }
      });
}

void resolve_embed_command(Call call, Managed& app) {
  std::string target[1];
  if (!read_strings(call, {"target"}, target)) return;
  vaults::answer_on_root(call, app, kPin,
                         [&](Root root) -> vaults::JsonAnswer { return embed_json(resolve_one_embed(root, target[0])); });
}

void resolve_embeds_command(Call call, Managed& app) {
  auto targets = core::arg<std::vector<std::string>>(call, "targets");
  if (!targets) return call.responder.error(std::move(targets.error()));
  vaults::answer_on_root(call, app, kPin, [&](Root root) -> vaults::JsonAnswer {
    std::string out = "[";
    for (const auto& resolution : resolve_many_embeds(root, *targets)) {
      if (out.size() > 1) out += ',';
      out += embed_json(resolution);
    }
    out += ']';
    return out;
  });
}

}  // namespace tavlen::pictures
