#include "vaults/index_stand_in.h"

namespace tavlen::vaults {
namespace {

// Stand-in until the index lands: holds nothing, and its rebuild does nothing.
class NoIndex final : public IndexConnection {
 public:
  std::expected<void, std::string> rebuild(const std::filesystem::path&) override { return {}; }
};

}  // namespace

std::expected<std::unique_ptr<IndexConnection>, std::string> open_index(
    const std::filesystem::path&) {
  // Stand-in: the index issue opens `.context/index.sqlite` here.
  return std::make_unique<NoIndex>();
}

}  // namespace tavlen::vaults
