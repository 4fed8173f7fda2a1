// A failure as a value: the one-line text the program shows for it, and a kind that a caller can
// branch on without reading the text. The SQLite wrapper answers every failure as one; a caller
// that only passes the text on reads it as a std::string, and the kind stays with the value as long
// as it is carried as a Failure. A plain value; takes no lock.
#pragma once

#include <string>
#include <utility>

namespace tavlen::base {

enum class FailureKind {
  other,
  // The database was busy or one of its tables locked (SQLite's BUSY or LOCKED): another
  // connection, or another statement of this one, holds what the call needed. Trying again later
  // may succeed.
  busy,
  // The database file is damaged or is no database (SQLite's CORRUPT and NOTADB): trying again
  // cannot help, and what it held can only be made again from where it came from.
  damaged,
};

struct Failure {
  std::string text;
  FailureKind kind = FailureKind::other;

  Failure() = default;
  explicit Failure(std::string message, FailureKind of_kind = FailureKind::other)
      : text(std::move(message)), kind(of_kind) {}

  bool busy() const { return kind == FailureKind::busy; }
  bool damaged() const { return kind == FailureKind::damaged; }

  // The text, for the callers that answer or log it.
  operator const std::string&() const { return text; }
};

}  // namespace tavlen::base
