// Preloaded into a program under test: pthread_create fails with EAGAIN
// (as at a process limit) once THREAD_LIMIT threads have been started.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static CreateFunction create;
    if (!create) create = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
    const char* limit = getenv("THREAD_LIMIT");
    if (limit && atomic_fetch_add(&started, 1) >= atoi(limit)) return EAGAIN;
    return create(thread, attr, start, arg);
}
