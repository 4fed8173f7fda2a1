// The map's network side: one thread of the process runs every tile request through libcurl's
// multi interface, at most two at once, and hands each answer to the blocking pool to be settled.
// A tile that waits for its turn holds no thread: it is an entry in a queue, admitted in arrival
// order when one of the two permits is free. A permit is taken when a fetch is admitted and given
// back once its settling has returned (or at once when admitting settles it without a request).
//
// Every fetch is bounded in time as a whole: 30 s from its submission cover the wait for a permit,
// connecting, the answer's head and the whole body, and one request never gets more than 15 s of
// it. A fetch still waiting when its time is up is expired in place of being admitted, so a tile
// server that accepts and never answers holds up no tile past the bound, however many are queued.
//
// Made on the first `start_tile_transfers` and never destroyed, like the runtime's pools: the
// thread is never joined, so a request still in flight cannot hold up the end of the process.
// `queue_lock` guards the waiting fetches and the free permits, held only to push, pop or count;
// the multi handle is the thread's own (the wake-up call is the one other thread's use of it).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "pictures/tile_addresses.h"

namespace tavlen::pictures {

struct TileRequest {
  std::string url;
  HeaderList headers;
  std::optional<std::string> ca_file;  // a PEM file of the CAs the server's certificate must chain to
};

struct TileAnswer {
  std::uint16_t status = 0;
  HeaderList headers;
  std::string body;
};

// One fetch that may talk to the server.
struct TileFetch {
  // Runs on the transfer thread once the fetch holds a permit: the request to send, or none when the
  // fetch was answered without one (it has answered its caller itself then).
  std::move_only_function<std::optional<TileRequest>()> admit;
  // Runs on the blocking pool with the request's outcome, still holding the permit. Failures: "the
  // request timed out", "could not connect", "the request failed", "the tile was too large", "the
  // tile could not be read", "the map server did not send a PNG".
  std::move_only_function<void(std::expected<TileAnswer, std::string>)> settle;
  // Runs on the blocking pool, holding no permit, instead of `admit` and `settle` when the fetch's
  // time ran out before it got a permit.
  std::move_only_function<void()> expire;
};

class TileTransfers {
 public:
  // Queues the fetch behind those already waiting; its time starts now. Returns at once.
  virtual void submit(TileFetch fetch) = 0;

 protected:
  ~TileTransfers() = default;
};

// The process's transfers, started on the first call (libcurl must have been initialised). A start
// that fails is not remembered; failures: libcurl's or the system's text.
std::expected<TileTransfers*, std::string> start_tile_transfers();

}  // namespace tavlen::pictures
