// Calls a command the way a door does: through the shipped command table, waiting for the answer
// (a spawned command answers from a runtime worker). The wait is bounded so that a hang fails the
// test instead of stopping the run. Header only, for the test folders that link the app layer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/dispatcher.h"
#include "core/state.h"
#include "json/reader.h"

namespace tavlen::testing {

inline core::Answer call_command(core::Managed& app, std::string name, std::string_view json_args,
                                 std::chrono::seconds patience = std::chrono::seconds(120)) {
  auto answered = std::make_shared<std::promise<core::Answer>>();
  std::future<core::Answer> answer = answered->get_future();
  auto args = json::parse(json_args);
  if (!args) return {core::Answer::Kind::error, "test arguments are not JSON: " + std::string(json_args)};
  core::Call call{std::move(name), core::Body::from_json(std::move(*args)),
                  core::Responder([answered](core::Answer a) { answered->set_value(std::move(a)); })};
  core::dispatch_command(app::shipped_commands(), app, std::move(call));
  if (answer.wait_for(patience) != std::future_status::ready)
    return {core::Answer::Kind::error, "no answer in time"};
  return answer.get();
}

}  // namespace tavlen::testing
