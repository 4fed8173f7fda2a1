/*
 * Keeps one process-wide copy of the parts, default-constructed on first use and replaced whole by
 * each install.
 */
#include "vaults/channel_parts.h"

namespace tavlen::vaults {
namespace {

ChannelParts& installed() {
  static ChannelParts parts;
  return parts;
}

}  // namespace

void install_channel_parts(const ChannelParts& parts) { installed() = parts; }

const ChannelParts& channel_parts() { return installed(); }

}  // namespace tavlen::vaults
