/*
 * Turns JSON members into typed values through json::read, which follows the Describe
 * specialization of each type.
 */
#include "records/lifecycle_records.h"

namespace tavlen::records {

json::Result<std::optional<RestartMark>> read_restart_mark(json::Source& src) {
  return json::read<std::optional<RestartMark>>(src);
}

json::Result<LoginChoice> read_login_choice(json::Source& src) {
  return json::read<LoginChoice>(src);
}

}  // namespace tavlen::records
