// A channel-scoped command's road to its channel: the guard's two arguments read from the call, the
// vault guard, the channel's own lock with the database the command works on, and the answer of
// what the command's body returns (its JSON text or bytes, or its failure text as the error).
// A channel without that database is one case, refused with the command's own text: a missing
// services handle, a missing connection or a connection without that database.
//
// Queue: a command that works on the channel's index does not wait for the lock on the thread that
// ran its handler. After the guard its work is posted onto the channel's queue
// (`ChannelIndex::queue`) with the call moved in, and the handler returns; the queue runs the
// channel's commands one at a time in their order of arrival. When a call's turn comes the guard is
// taken again, so a call still queued when its channel closed or switched is answered with the
// guard's refusal (or kChannelChangedText) and never reaches that channel's connection; a call whose
// turn had come waits for the lock and runs, as before. Bodies are moved into the queue and must own
// what they use: they capture by value, never the handler's locals by reference.
//
// Locks: the guard takes and releases the registry lock; the channel's own lock
// (`ChannelIndex::lock`) is taken after it, never under it. A `LockedDatabase` holds the channel's
// lock for as long as it lives and is this module's only way to a channel's database; the
// answering functions hold one around the body's work and release it before the answer is shaped
// and sent.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/dispatcher.h"
#include "core/state.h"
#include "vaults/index_connection.h"
#include "vaults/registry.h"
#include "vaults/vault_services.h"

namespace tavlen::vaults {

// Which of the guard's arguments a command reads, after its own.
enum class PinArgs : std::uint8_t {
  epoch_and_vault,  // `expectedEpoch`, then `vault`
  epoch_only,       // `expectedEpoch`; a `vault` sent is not read, so the foreground channel
  none,             // neither: the foreground channel, whatever its epoch
};

// The guard's two arguments as a call gives them (absent and JSON null are both none).
struct ChannelPin {
  std::optional<std::string> vault;
  std::optional<std::uint64_t> expected_epoch;
};

// Reads the arguments `which` names; fails with the dispatcher's argument text.
std::expected<ChannelPin, std::string> read_channel_pin(const core::Call& call, PinArgs which);

// The vault guard (vault_guard.h) on the application's registry.
std::expected<GuardedVault, std::string> guard_channel(core::Managed& app, const ChannelPin& pin);

// A command's first step to its channel, where it works with the guarded vault at once rather than
// on the channel's queue: reads the arguments `which` names (read_channel_pin), then passes the
// guard (guard_channel). Answers the guarded vault and leaves the call unanswered; on a failure
// answers the call with its text (the argument's error, or the guard's refusal) and returns none.
// Takes and releases the registry lock; never the channel's own lock.
std::optional<GuardedVault> guard_call(core::Call& call, core::Managed& app, PinArgs which);

// The two databases a command may ask of a channel's connection: the index's own handle
// (`IndexConnection::index_db`) or its SQLite connection (`IndexConnection::database`).
template <class Db>
concept ChannelDatabase = std::same_as<Db, index::IndexDb> || std::same_as<Db, base::Connection>;

// A channel's database with the channel's own lock held for as long as this lives. The services
// handle it came from must outlive it. When a statement met damage while it was held, its end
// starts the channel's repair (damage_repair_due) after releasing the lock.
template <ChannelDatabase Db>
class LockedDatabase {
 public:
  LockedDatabase(LockedDatabase&&) noexcept = default;
  LockedDatabase& operator=(LockedDatabase&&) = delete;
  ~LockedDatabase() {
    if (!hold_.owns_lock()) return;
    std::function<void()> repair = damage_repair_due(*channel_);
    hold_.unlock();
    if (repair) repair();
  }
  Db& db() const noexcept { return *db_; }

 private:
  template <ChannelDatabase D>
  friend std::optional<LockedDatabase<D>> lock_channel_database(const VaultServices& services);
  LockedDatabase(std::unique_lock<std::mutex> hold, ChannelIndex& channel, Db& db)
      : hold_(std::move(hold)), channel_(&channel), db_(&db) {}

  std::unique_lock<std::mutex> hold_;
  ChannelIndex* channel_;
  Db* db_;
};

// Takes the channel's lock and answers its database; none, with the lock released again, when the
// services handle, its connection or that database is missing.
template <ChannelDatabase Db>
std::optional<LockedDatabase<Db>> lock_channel_database(const VaultServices& services) {
  if (!services) return std::nullopt;
  std::unique_lock hold(services->lock);
  if (!services->connection) return std::nullopt;
  Db* db;
  if constexpr (std::same_as<Db, index::IndexDb>) {
    db = services->connection->index_db();
  } else {
    db = services->connection->database();
  }
  if (db == nullptr) return std::nullopt;
  return LockedDatabase<Db>(std::move(hold), *services, *db);
}

// The answer of a call that waited on a channel's queue while the channel its pin reaches changed.
inline constexpr std::string_view kChannelChangedText =
    "vault-mismatch: the channel changed while the call waited";

// A body's answer of raw bytes (a binary frame); an answer held in a std::string is JSON text.
struct BytesAnswer {
  std::string bytes;
};

// What a body that answers JSON text returns.
using JsonAnswer = std::expected<std::string, std::string>;

namespace channel_call_detail {

template <class Answer>
void deliver(core::Call& call, Answer&& answer) {
  if constexpr (std::same_as<std::remove_cvref_t<Answer>, BytesAnswer>) {
    call.responder.bytes(std::move(answer.bytes));
  } else {
    call.responder.json(std::string(std::forward<Answer>(answer)));
  }
}

// The guard with `pin` taken again on the channel's queue: the guarded vault while the pin still
// reaches the channel of `services`; otherwise none, the call then answered with the refusal or
// kChannelChangedText.
std::optional<GuardedVault> guard_again(core::Call& call, core::Managed& app, const ChannelPin& pin,
                                        const VaultServices& services);

template <class Result>
void deliver_result(core::Call& call, Result&& result) {
  if (!result) return call.responder.error(std::move(result.error()));
  deliver(call, std::move(*result));
}

}  // namespace channel_call_detail

// The guard with `pin`, then `then(call, guarded)` on the guarded channel's queue after the guard
// is taken again there; returns once `then` is queued. For commands whose steps are their own; the
// answering functions below take this road. A channel without a services handle has no queue:
// `then` runs at once.
template <class Then>
void run_on_channel_queue(core::Call call, core::Managed& app, ChannelPin pin, Then then) {
  auto guarded = guard_channel(app, pin);
  if (!guarded) return call.responder.error(std::move(guarded.error()));
  if (!guarded->services) return then(call, std::as_const(*guarded));
  VaultServices services = std::move(guarded->services);
  const core::SerialQueue queue = services->queue;
  queue.post([call = std::move(call), &app, pin = std::move(pin), then = std::move(then),
              services = std::move(services)]() mutable {
    auto again = channel_call_detail::guard_again(call, app, pin, services);
    services.reset();  // the guarded vault holds its own copy
    if (again) then(call, std::as_const(*again));
  });
}

// As above, with the pin read from the call's arguments first; a bad argument is answered as the
// call's error and nothing is queued.
template <class Then>
void run_on_channel_queue(core::Call call, core::Managed& app, PinArgs which, Then then) {
  auto pin = read_channel_pin(call, which);
  if (!pin) return call.responder.error(std::move(pin.error()));
  run_on_channel_queue(std::move(call), app, std::move(*pin), std::move(then));
}

// The guard with `pin`, then, on the channel's queue, `work(root, db)` under the channel's lock;
// then, with the lock released, the answer `shape(value)` (`shape()` for a value of void), JSON text
// or BytesAnswer. `work` answers std::expected<T, std::string>; its failure, the guard's refusal, or
// `closed_text` for a channel without the database is answered as the call's error. Without a
// `shape` the value is the answer itself. Returns once the work is queued.
template <ChannelDatabase Db, class Work, class Shape = std::identity>
void answer_on_channel(core::Call call, core::Managed& app, ChannelPin pin, std::string_view closed_text,
                       Work work, Shape shape = {}) {
  run_on_channel_queue(
      std::move(call), app, std::move(pin),
      [closed = std::string(closed_text), work = std::move(work), shape = std::move(shape)](
          core::Call& call, const GuardedVault& vault) mutable {
        using Result = std::invoke_result_t<Work&, const std::filesystem::path&, Db&>;
        Result done = [&]() -> Result {
          auto held = lock_channel_database<Db>(vault.services);
          if (!held) return std::unexpected(std::move(closed));
          return work(vault.root, held->db());
        }();
        if (!done) return call.responder.error(std::move(done.error()));
        if constexpr (std::is_void_v<typename Result::value_type>) {
          channel_call_detail::deliver(call, shape());
        } else {
          channel_call_detail::deliver(call, shape(std::move(*done)));
        }
      });
}

// As above, with the pin read from the call's arguments first.
template <ChannelDatabase Db, class Work, class Shape = std::identity>
void answer_on_channel(core::Call call, core::Managed& app, PinArgs which, std::string_view closed_text,
                       Work work, Shape shape = {}) {
  auto pin = read_channel_pin(call, which);
  if (!pin) return call.responder.error(std::move(pin.error()));
  answer_on_channel<Db>(std::move(call), app, std::move(*pin), closed_text, std::move(work), std::move(shape));
}

// For a body that works on the channel's files only: the pin read from the call, the guard, then
// the answer `body(root)` (JSON text or BytesAnswer, or the failure). The services handle is let go
// before the body runs, so a long body does not keep a closed channel's connection open. No
// channel lock is taken.
template <class Body>
void answer_on_root(core::Call& call, core::Managed& app, PinArgs which, Body&& body) {
  auto guarded = guard_call(call, app, which);
  if (!guarded) return;
  guarded->services.reset();
  channel_call_detail::deliver_result(call, body(std::as_const(guarded->root)));
}

// As answer_on_root, for a body that keeps the channel's index in step after its change on disk:
// it gets the services handle too and takes the channel's lock itself (lock_channel_database). The
// body runs on the channel's queue, so a channel's changes and index work keep their order of
// arrival; returns once the body is queued.
template <class Body>
void answer_guarded(core::Call call, core::Managed& app, PinArgs which, Body body) {
  run_on_channel_queue(
      std::move(call), app, which,
      [body = std::move(body)](core::Call& call, const GuardedVault& vault) mutable {
        channel_call_detail::deliver_result(call, body(vault));
      });
}

}  // namespace tavlen::vaults
