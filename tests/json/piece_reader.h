// A ByteReader for tests: hands out a text a few bytes at a time and, when told, fails once a
// given number of bytes has been handed out.
#pragma once

#include <algorithm>
#include <string>

#include "json/tokenizer.h"

namespace tavlen::json {

class PieceReader : public ByteReader {
 public:
  PieceReader(std::string text, std::size_t piece, std::size_t fail_at = std::string::npos)
      : text_(std::move(text)), piece_(piece), fail_at_(fail_at) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (at_ >= fail_at_) return std::unexpected(std::string("Input/output error (os error 5)"));
    std::size_t n = std::min({capacity, piece_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t piece_, fail_at_, at_ = 0;
};

}  // namespace tavlen::json
