// A fault seam for the crash tests of moving and copying a folder in: the installed function is
// called with a step number as each step of the move or the copy has run. Nothing is installed in
// the shipped program; only a test program installs one. Thread-safe.
#pragma once

namespace tavlen::bring_in {

// Move: 1 record written, 2 renamed, 3 link made. Copy: 11 staging folder made and marked,
// 12 files copied, 13 marker removed, 14 renamed into place, 15 a folder of the copy listed
// (before its entries are copied and its folders entered).
using BringInStepSeam = void (*)(int step);
void install_bring_in_step_seam(BringInStepSeam seam);
void reached_bring_in_step(int step);

}  // namespace tavlen::bring_in
