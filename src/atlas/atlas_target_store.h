// The raw link targets of one channel source, by the positions of its listing's notes: every
// target in one text, and for each note the run of its targets in position order. A note that
// gets new targets has them added at the end; its old ones stay unused until the unused outweigh
// the used, when the text is written anew. Reading a note's targets allocates nothing.
//
// Locks: none; the atlas lock guards the source that holds it (atlas_live.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_answers.h"
#include "workspaces/listed_channel.h"

namespace tavlen::atlas {

class AtlasTargetStore;

// One note's targets, valid until the store changes.
class AtlasTargetRun {
 public:
  AtlasTargetRun() = default;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const;

 private:
  friend class AtlasTargetStore;
  AtlasTargetRun(const AtlasTargetStore* store, std::uint32_t first, std::uint32_t count)
      : store_(store), first_(first), count_(count) {}
  const AtlasTargetStore* store_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
};

class AtlasTargetStore {
 public:
  AtlasTargetStore() = default;
  // The rows' targets of each listed note, in row order; rows of ids the listing does not hold
  // are dropped. Notes that share an id share its rows.
  AtlasTargetStore(const workspaces::ListedChannel& listing, const index::LinkTargetList& rows);

  // The targets of the note at this listing position (none past the notes held).
  AtlasTargetRun of(std::size_t position) const;

  // Drops from `changed` the notes the listing does not hold, then gives every listed note of each
  // id left the targets in place of its own (an id given twice: the later targets).
  void replace(const workspaces::ListedChannel& listing, std::vector<index::NoteLinkTargets>& changed);

 private:
  friend class AtlasTargetRun;
  struct Slice {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  void set(std::size_t position, const std::vector<std::string>& targets);
  void compact();

  std::string text_;
  std::vector<Slice> targets_;  // slices of text_
  std::vector<Slice> runs_;     // by listing position: `at` is the first of targets_, `size` the count
  std::size_t unused_ = 0;      // targets no run reaches
};

}  // namespace tavlen::atlas
