// The native build's counterpart of a module's string-table resource.
#pragma once

#include <stddef.h>

// The UTF-16 text of string-table entry `id` (not terminated) and its length
// in code units, or null when the table has no such entry.
const char16_t* RollNativeFindString(unsigned id, size_t* length);
