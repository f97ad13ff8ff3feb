// The built module, loaded once per test program.
#pragma once

#include <string>

#include "module_loader.h"

// Aborts the test program when the module or an export is missing.
const LoadedModule& ModuleUnderTest();
