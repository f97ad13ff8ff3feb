/*
 * Holds one hooks pointer per thread; a nested scope puts the outer one back.
 */
#include "job_hooks.h"

namespace {

thread_local const JobHooks* tHooks = nullptr;

}  // namespace

const JobHooks* CurrentJobHooks() { return tHooks; }

ScopedJobHooks::ScopedJobHooks(const JobHooks& hooks) : previous_(tHooks) { tHooks = &hooks; }

ScopedJobHooks::~ScopedJobHooks() { tHooks = previous_; }
