// The command `computer_name`: a short label for this computer that can stand inside a file name,
// from the host name, cleaned by `sanitize_computer_name`; "another computer" when nothing usable
// is left. Worked out once per process on the first read (a one-time initialisation); every read
// after that copies the stored label. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlen::desktop {

inline constexpr std::string_view kOtherComputer = "another computer";

// Drops characters Windows forbids in file names, control and invisible format characters; folds
// white space runs into one space; keeps 40 scalar values; trims dots and white space at the ends.
std::optional<std::string> sanitize_computer_name(std::string_view text);

// The label worked out from `raw` (the host name's bytes, or nothing).
std::string computer_label(const std::optional<std::string>& raw);

// The process's label.
std::string computer_name_value();

}  // namespace tavlen::desktop
