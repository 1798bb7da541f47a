// SPDX-License-Identifier: MIT
// Loaded before everything else into a process (LD_PRELOAD): counting from
// the moment main() starts, the allocation numbered VELMO_FAIL_ALLOCATION
// fails, once; every other allocation is the C library's. Allocations made
// before main() (static objects being built, where a failure can only abort)
// are neither counted nor failed. With VELMO_COUNT_ALLOCATIONS set, the number
// of allocations counted is written to standard error as the process ends.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static long failAt = -1;
static long count = 0;
static int counting = 0;
static int armed = 0;  // set as main() starts

static long number(const char* text) {
    long n = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
    return n;
}

__attribute__((constructor)) static void arm(void) {
    const char* at = getenv("VELMO_FAIL_ALLOCATION");
    if (at) failAt = number(at);
    counting = getenv("VELMO_COUNT_ALLOCATIONS") != NULL;
}

__attribute__((destructor)) static void tell(void) {
    if (!counting) return;
    char text[32];
    int len = 0;
    char digits[24];
    int d = 0;
    long n = __atomic_load_n(&count, __ATOMIC_RELAXED);
    do digits[d++] = (char)('0' + n % 10), n /= 10; while (n > 0);
    while (d > 0) text[len++] = digits[--d];
    text[len++] = '\n';
    if (write(2, "allocations: ", 13) < 0 || write(2, text, (size_t)len) < 0) return;
}

// The C library runs the program's static constructors inside
// __libc_start_main, just before it calls main; so main itself is wrapped,
// and counting begins in the wrapper.
typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
static MainFunction realMain;

static int countedMain(int argc, char** argv, char** envp) {
    __atomic_store_n(&armed, 1, __ATOMIC_RELAXED);
    return realMain(argc, argv, envp);
}

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void* stackEnd) {
    StartMain next = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
    if (!next) abort();
    realMain = main;
    return next(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

static int fails(void) {
    if (!__atomic_load_n(&armed, __ATOMIC_RELAXED)) return 0;
    if (__atomic_add_fetch(&count, 1, __ATOMIC_RELAXED) != failAt) return 0;
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }
void* calloc(size_t n, size_t size) { return fails() ? NULL : __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { return fails() ? NULL : __libc_realloc(p, n); }
void* memalign(size_t align, size_t n) { return fails() ? NULL : __libc_memalign(align, n); }
void* aligned_alloc(size_t align, size_t n) { return fails() ? NULL : __libc_memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
    if (fails()) return ENOMEM;
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
