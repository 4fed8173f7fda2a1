// The per-path rules of the "long-paths" and "illegal-names" checks: a path longer than 200
// characters, and a name that Windows computers sharing the channel cannot hold (a control or
// forbidden character, a trailing space or dot, a reserved device name). Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "health/vault_check_report.h"

namespace tavlen::health {

// A finding "{n} characters" for a path of more than 200 Unicode scalar values.
std::optional<CheckItem> check_long_path(std::string_view path);

// A finding for the first "/"-separated name of the path that breaks a rule, with its sentence.
std::optional<CheckItem> check_name_segments(std::string_view path);

// The sentence of the first rule the name breaks, or none. The empty name passes.
std::optional<std::string> check_single_name(std::string_view name);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with ¹ ² ³), in any ASCII case,
// before the first dot, with trailing white space and U+FEFF removed.
bool is_windows_reserved_name(std::string_view name);

}  // namespace tavlen::health
