/*
 * Packs a channel's link targets into one text reached through two levels of slices: a note's run
 * picks slices in `targets_`, and those pick bytes of `text_`. The constructor lays this out in
 * two passes over the rows, first counting, then filling. Later changes append through `set` and
 * leave the old slices behind, until `replace` finds enough of them and has `compact` copy what
 * the runs still reach into new storage.
 */
#include "atlas/atlas_target_store.h"

#include <algorithm>
#include <unordered_map>

namespace tavlen::atlas {

namespace {

// Ends a `next_same` chain, and marks a row whose id the listing does not hold.
constexpr std::uint32_t kNoTargetRun = static_cast<std::uint32_t>(-1);

}  // namespace

std::string_view AtlasTargetRun::operator[](std::size_t i) const {
  const AtlasTargetStore::Slice& slice = store_->targets_[first_ + i];
  return std::string_view(store_->text_).substr(slice.at, slice.size);
}

AtlasTargetStore::AtlasTargetStore(const workspaces::ListedChannel& listing,
                                   const index::LinkTargetList& rows) {
  const std::size_t n = listing.notes.size();
  runs_.resize(n);
  // Each id's first position; the later positions of an id follow it in `next_same`.
  std::unordered_map<std::string_view, std::uint32_t> first_at;
  first_at.reserve(n);
  std::vector<std::uint32_t> next_same(n, kNoTargetRun);
  // Walking backwards leaves the lowest position in `first_at`. For ids A, B, A, position 2 goes
  // in first, then position 0 takes its place and links on to 2.
  for (std::size_t p = n; p-- > 0;) {
    auto [at, fresh] = first_at.try_emplace(listing.notes[p].id, static_cast<std::uint32_t>(p));
    if (!fresh) {
      next_same[p] = at->second;
      at->second = static_cast<std::uint32_t>(p);
    }
  }
  // The first position of each row's note (rows of one note mostly come together).
  std::vector<std::uint32_t> row_note(rows.size(), kNoTargetRun);
  std::string_view last_id;
  std::uint32_t last_note = kNoTargetRun;
  std::size_t text_size = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string_view id = rows.id(rows.rows()[r]);
    if (r == 0 || id != last_id) {
      auto found = first_at.find(id);
      last_note = found == first_at.end() ? kNoTargetRun : found->second;
      last_id = id;
    }
    row_note[r] = last_note;
    if (last_note == kNoTargetRun) continue;
    ++runs_[last_note].size;
    text_size += rows.rows()[r].target_size;
  }
  // Run starts are the running sum of the counts: sizes 2, 0, 3 start at 0, 2, 2 and need 5
  // targets in all.
  std::uint32_t next = 0;
  for (Slice& run : runs_) {
    run.at = next;
    next += run.size;
  }
  targets_.resize(next);
  text_.reserve(text_size);
  std::vector<std::uint32_t> filled(n, 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::uint32_t p = row_note[r];
    if (p == kNoTargetRun) continue;
    const std::string_view target = rows.target(rows.rows()[r]);
    // `filled` counts per note, so rows of different notes may interleave and each note still gets
    // its targets in row order.
    targets_[runs_[p].at + filled[p]++] =
        Slice{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(target.size())};
    text_.append(target);
  }
  for (const auto& [id, first] : first_at) {
    // The rows were counted for the first position alone; later positions of the id take its
    // finished run and share its slices.
    for (std::uint32_t same = next_same[first]; same != kNoTargetRun; same = next_same[same]) {
      runs_[same] = runs_[first];
    }
  }
}

AtlasTargetRun AtlasTargetStore::of(std::size_t position) const {
  if (position >= runs_.size()) return {};
  return AtlasTargetRun(this, runs_[position].at, runs_[position].size);
}

void AtlasTargetStore::replace(const workspaces::ListedChannel& listing,
                               std::vector<index::NoteLinkTargets>& changed) {
  // The keys view the ids inside `changed`, so no element may move until the last lookup is done.
  std::unordered_map<std::string_view, std::size_t> latest;  // id to its last place in `changed`
  for (std::size_t i = 0; i < changed.size(); ++i) latest.insert_or_assign(changed[i].first, i);
  std::vector<bool> listed(changed.size(), false);
  for (std::size_t p = 0; p < listing.notes.size() && p < runs_.size(); ++p) {
    auto found = latest.find(listing.notes[p].id);
    if (found == latest.end()) continue;
    listed[found->second] = true;
    set(p, changed[found->second].second);
  }
  // An id given twice counts as listed at each place when it is listed at all.
  for (std::size_t i = 0; i < changed.size(); ++i) listed[i] = listed[latest.at(changed[i].first)];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (!listed[i]) continue;
    if (kept != i) changed[kept] = std::move(changed[i]);
    ++kept;
  }
  changed.resize(kept);
  // Both bounds must be passed: of 4000 targets, 1500 unused are left alone and 2100 cause a
  // rewrite.
  if (unused_ > 1024 && unused_ > targets_.size() / 2) compact();
}

void AtlasTargetStore::set(std::size_t position, const std::vector<std::string>& targets) {
  Slice& run = runs_[position];
  unused_ += run.size;
  run = Slice{static_cast<std::uint32_t>(targets_.size()), static_cast<std::uint32_t>(targets.size())};
  for (const std::string& target : targets) {
    targets_.push_back(Slice{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(target.size())});
    text_.append(target);
  }
}

void AtlasTargetStore::compact() {
  std::string text;
  std::vector<Slice> targets;
  // Notes that share a run each add its size to `unused_` when they are replaced, so it can exceed
  // the targets held; the minimum keeps the subtraction from wrapping.
  targets.reserve(targets_.size() - std::min(unused_, targets_.size()));
  for (Slice& run : runs_) {
    const std::uint32_t first = static_cast<std::uint32_t>(targets.size());
    for (std::uint32_t i = 0; i < run.size; ++i) {
      const Slice& slice = targets_[run.at + i];
      targets.push_back(Slice{static_cast<std::uint32_t>(text.size()), slice.size});
      text.append(text_, slice.at, slice.size);
    }
    // Set after the loop above, which still reads through the old start.
    run.at = first;
  }
  text_ = std::move(text);
  targets_ = std::move(targets);
  unused_ = 0;
}

}  // namespace tavlen::atlas
