/*
 * Loads the module on the first call, aborts if that fails, and hands every later call the same
 * object.
 */
#include "module_under_test.h"

#include <stdio.h>
#include <stdlib.h>

const LoadedModule& ModuleUnderTest() {
    static LoadedModule module;
    static const bool loaded = LoadRollModule(BuiltModulePath(), &module);
    if (!loaded) {
        fprintf(stderr, "cannot load the module and its two exports from %s\n", BuiltModulePath().c_str());
        abort();
    }
    return module;
}
