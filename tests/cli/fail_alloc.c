// SPDX-License-Identifier: MIT
// Loaded before everything else into a process (LD_PRELOAD): the allocation
// numbered VELMO_FAIL_ALLOCATION fails, once; every other allocation is the
// C library's. With VELMO_COUNT_ALLOCATIONS set, the number of allocations
// made is written to standard error as the process ends.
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
    long n = count;
    do digits[d++] = (char)('0' + n % 10), n /= 10; while (n > 0);
    while (d > 0) text[len++] = digits[--d];
    text[len++] = '\n';
    if (write(2, "allocations: ", 13) < 0 || write(2, text, (size_t)len) < 0) return;
}

static int fails(void) {
    if (++count != failAt) return 0;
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
