// Calls one command handler directly, as the dispatcher would once it matched the name, and
// answers what it responded, waiting for an answer given later from another thread (a command
// queued on its channel answers from the runtime). The wait is bounded so that a hang fails the
// test. For the test folders below the app layer, which have no command table. Header only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "core/call.h"
#include "json/reader.h"

namespace tavlen::testing {

using CommandHandler = void (*)(core::Call, core::Managed&);

inline core::Answer call_handler(core::Managed& app, CommandHandler handler, std::string name,
                                 std::string_view args) {
  auto answered = std::make_shared<std::promise<core::Answer>>();
  std::future<core::Answer> answer = answered->get_future();
  auto value = json::parse(args);
  EXPECT_TRUE(value) << args;
  handler(core::Call{std::move(name), core::Body::from_json(std::move(*value)),
                     core::Responder([answered](core::Answer a) { answered->set_value(std::move(a)); })},
          app);
  if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    return {core::Answer::Kind::error, "no answer in time"};
  return answer.get();
}

}  // namespace tavlen::testing
