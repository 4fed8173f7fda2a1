#pragma once
#include "notes/file_types.h"  // the old name of the file-type module, kept for branches in flight
