/* SPDX-License-Identifier: MIT */
// The exported entries of the self-test objects, declared the way
// include/velmo/velmo.h declares the library's.
#ifndef SYMCHECK_API_H
#define SYMCHECK_API_H

#define VELMO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

VELMO_API int velmo_symcheck_one(int i);
VELMO_API int velmo_symcheck_two(void);

#ifdef __cplusplus
}
#endif

#endif
