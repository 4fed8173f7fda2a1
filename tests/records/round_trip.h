// Test helpers for the record tables: read a record, then show what was read as the record's own
// JSON text (or the reader's message), so one expected string states both outcomes.
#pragma once

#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"

namespace tavlen::records::testing {

// Text in -> T -> compact text out, or the reader's message.
template <class T>
std::string via_text(std::string_view in) {
  auto r = json::read_text<T>(in);
  return r ? json::write_text(*r) : r.error();
}

// The same through a parsed value (the command-argument road): no positions in messages.
template <class T>
std::string via_value(std::string_view in) {
  auto v = json::parse(in);
  if (!v) return "bad test input: " + v.error();
  auto r = json::read_value<T>(*v);
  return r ? json::write_text(*r) : r.error();
}

}  // namespace tavlen::records::testing
