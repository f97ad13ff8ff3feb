// The built module, loaded once per test program.
#pragma once

#include <string>

#include "module_loader.h"

// Aborts the test program when the module or an export is missing.
const LoadedModule& ModuleUnderTest();

// From now on ModuleUnderTest().apply is `apply`: the apply entry linked into
// the test program itself, from the objects the module is linked from, for
// runs at a lowered CPU level (which reaches only this program's renderer).
// The module stays loaded, and its other export stays the module's.
void ApplyThroughLinkedEntry(VxApplyEffectFn apply);
