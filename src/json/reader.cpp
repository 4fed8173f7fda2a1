/*
 * Takes one value from the tokenizer, then has it check the end of the text; an error there
 * discards the value.
 */
#include "json/reader.h"

namespace tavlen::json {

namespace {

Result<Value> parse_whole(Tokenizer& tokens) {
  auto value = tokens.take_value();
  if (!value) return value;
  if (auto end = tokens.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  Tokenizer tokens(text);
  return parse_whole(tokens);
}

}  // namespace tavlen::json
