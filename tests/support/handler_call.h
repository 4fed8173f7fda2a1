// Calls one command handler directly, as the dispatcher would once it matched the name, and
// answers what it responded. For the test folders below the app layer, which have no command
// table. Header only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/call.h"
#include "json/reader.h"

namespace tavlen::testing {

using CommandHandler = void (*)(core::Call, core::Managed&);

inline core::Answer call_handler(core::Managed& app, CommandHandler handler, std::string name,
                                 std::string_view args) {
  core::Answer answer{core::Answer::Kind::error, "no answer"};
  auto value = json::parse(args);
  EXPECT_TRUE(value) << args;
  handler(core::Call{std::move(name), core::Body::from_json(std::move(*value)),
                     core::Responder([&](core::Answer a) { answer = std::move(a); })},
          app);
  return answer;
}

}  // namespace tavlen::testing
