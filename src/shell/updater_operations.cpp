#include "shell/updater_operations.h"

#include <chrono>
#include <thread>

#include "core/events.h"
#include "json/writer.h"
#include "update/updater.h"

namespace tavlen::shell {
namespace {

constexpr std::string_view kDownloadEvent = "updater:download";

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::string offer_json(const std::optional<update::UpdateOffer>& offer) {
  if (!offer) return "null";
  std::string out = "{\"version\":" + json_text(offer->version);
  out += ",\"notes\":" + (offer->notes ? json_text(*offer->notes) : std::string("null"));
  out += ",\"date\":" + (offer->date ? json_text(*offer->date) : std::string("null"));
  return out + "}";
}

// Progress goes out at most every 100 ms (and every 1 MiB), so a fast download is not a storm of events.
update::DownloadEvents page_events() {
  struct Pending {
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point last{};
  };
  auto pending = std::make_shared<Pending>();
  auto send_progress = [pending] {
    if (pending->bytes == 0) return;
    core::emit(kDownloadEvent,
               "{\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(pending->bytes) + "}}");
    pending->bytes = 0;
    pending->last = std::chrono::steady_clock::now();
  };
  update::DownloadEvents events;
  events.started = [pending](std::optional<std::uint64_t> length) {
    pending->last = std::chrono::steady_clock::now();
    core::emit(kDownloadEvent, "{\"event\":\"Started\",\"data\":{\"contentLength\":" +
                                   (length ? std::to_string(*length) : std::string("null")) + "}}");
  };
  events.progress = [pending, send_progress](std::uint64_t chunk) {
    pending->bytes += chunk;
    if (pending->bytes >= (1u << 20) || std::chrono::steady_clock::now() - pending->last >= std::chrono::milliseconds(100)) {
      send_progress();
    }
  };
  events.finished = [send_progress] {
    send_progress();
    core::emit(kDownloadEvent, "{\"event\":\"Finished\"}");
  };
  return events;
}

}  // namespace

bool start_updater_operation(std::string_view operation, std::function<void(UpdaterAnswer)> reply) {
  const bool check = operation == "updater:check";
  if (!check && operation != "updater:download-and-install") return false;
  update::Updater* updater = update::process_updater();
  if (updater == nullptr) {
    reply({false, "the updater is not running"});
    return true;
  }
  std::thread([updater, check, reply = std::move(reply)] {
    if (check) {
      auto found = updater->check();
      return reply(found ? UpdaterAnswer{true, offer_json(*found)} : UpdaterAnswer{false, found.error()});
    }
    auto installed = updater->download_and_install(page_events());
    reply(installed ? UpdaterAnswer{true, "null"} : UpdaterAnswer{false, installed.error()});
  }).detach();
  return true;
}

}  // namespace tavlen::shell
