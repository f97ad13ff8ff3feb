#include "small_stack.h"

#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A byte that depends on its address, so that a byte the function writes is
// unlikely to equal the pattern by chance.
inline uint8_t PatternAt(uintptr_t address) { return static_cast<uint8_t>((address * 0x9E3779B1u) >> 24 ^ 0x5A); }

void Paint(uint8_t* from, size_t bytes) {
    volatile uint8_t* p = from;
    for (size_t i = 0; i < bytes; ++i) p[i] = PatternAt(reinterpret_cast<uintptr_t>(from + i));
}

// The lowest byte of [from, from + bytes) that no longer holds the pattern;
// from + bytes when every one does.
uintptr_t LowestTouched(const uint8_t* from, size_t bytes) {
    const volatile uint8_t* p = from;
    size_t i = 0;
    while (i < bytes && p[i] == PatternAt(reinterpret_cast<uintptr_t>(from + i))) ++i;
    return reinterpret_cast<uintptr_t>(from + i);
}

struct Job {
    void (*fn)(void*);
    void* arg;
    uintptr_t mark;    // an address in the thread's first frame
    uintptr_t paint;   // the painted stretch below it
    size_t paintBytes;
    uintptr_t lowest;  // Windows: the lowest touched byte, found on the thread
};

__attribute__((noinline)) void Call(Job* job) { job->fn(job->arg); }

#if defined(_WIN32)

// Paints `bytes` of the stack below the caller's frame (the array lies below
// it), and returns where the painted stretch starts. The stack's pages are
// committed on the way down, as for any deep call.
__attribute__((noinline)) uintptr_t PaintBelow(size_t bytes) {
    volatile uint8_t area[32 * 1024];
    const size_t n = bytes < sizeof area ? bytes : sizeof area;
    uint8_t* from = const_cast<uint8_t*>(area + sizeof area - n);
    Paint(from, n);
    return reinterpret_cast<uintptr_t>(from);
}

__attribute__((noinline)) uintptr_t ScanBelow(uintptr_t from, size_t bytes) {
    return LowestTouched(reinterpret_cast<const uint8_t*>(from), bytes);
}

DWORD WINAPI Trampoline(void* p) {
    Job* job = static_cast<Job*>(p);
    volatile char mark = 0;
    job->mark = reinterpret_cast<uintptr_t>(&mark);
    job->paint = PaintBelow(job->paintBytes);
    job->paintBytes = job->mark - job->paint < job->paintBytes ? job->mark - job->paint : job->paintBytes;
    Call(job);
    job->lowest = ScanBelow(job->paint, job->paintBytes);
    return 0;
}

#else

void* Trampoline(void* p) {
    Job* job = static_cast<Job*>(p);
    volatile char mark = 0;
    job->mark = reinterpret_cast<uintptr_t>(&mark);
    Call(job);
    return nullptr;
}

#endif

}  // namespace

StackRun RunOnSmallStack(void (*fn)(void*), void* arg, size_t stackBytes) {
    StackRun run = {false, 0, 0};
    Job job = {fn, arg, 0, 0, 0, 0};
#if defined(_WIN32)
    job.paintBytes = stackBytes - 4096;
    HANDLE thread = CreateThread(nullptr, stackBytes, Trampoline, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return run;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    run.available = job.paintBytes;
    run.deepest = job.mark - job.lowest;
#else
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // No less than the system's least thread stack (16 KiB on x86, 128 KiB
    // on AArch64); the measure is the same whatever the stack's size.
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    const size_t bytes = ((stackBytes > least ? stackBytes : least) + page - 1) / page * page;
    void* map = mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return run;
    uint8_t* stack = static_cast<uint8_t*>(map) + page;
    pthread_attr_t attr;
    bool made = mprotect(map, page, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
    if (made) {
        Paint(stack, bytes);
        pthread_t thread;
        made = pthread_attr_setstack(&attr, stack, bytes) == 0 && pthread_create(&thread, &attr, Trampoline, &job) == 0;
        pthread_attr_destroy(&attr);
        if (made) made = pthread_join(thread, nullptr) == 0;
    }
    if (made) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(stack);
        run.available = job.mark - base;
        run.deepest = job.mark - LowestTouched(stack, job.mark - base);
    }
    munmap(map, page + bytes);
    if (!made) return run;
#endif
    run.ran = true;
    return run;
}
