/*
 * Loads the built module once, on first use, and returns the same object each time; a failed load
 * aborts the program.
 */
#include "module_under_test.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

VxApplyEffectFn g_linkedApply = nullptr;

}  // namespace

const LoadedModule& ModuleUnderTest() {
    static LoadedModule module;
    static const bool loaded = LoadRollModule(BuiltModulePath(), &module);
    if (!loaded) {
        fprintf(stderr, "cannot load the module and its two exports from %s\n", BuiltModulePath().c_str());
        abort();
    }
    // Checked on each call, so an entry set after loading still replaces the export.
    if (g_linkedApply != nullptr) module.apply = g_linkedApply;
    return module;
}

void ApplyThroughLinkedEntry(VxApplyEffectFn apply) { g_linkedApply = apply; }
