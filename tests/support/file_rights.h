// Making a test meet file rights when it runs as root: root passes by a folder's missing write
// right, so a test of what a refused write does runs in a child that first gives that up.
#pragma once

namespace tavlen::testing {

// Drops from this process's effective capabilities those that pass by file rights
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER). Meant for a forked child; there is no way
// back. True when the process now meets file rights (also when it never had them); false when
// they could not be dropped.
bool give_up_rights_override();

}  // namespace tavlen::testing
