/* SPDX-License-Identifier: MIT */
// The tunes named on the command line, each read once into memory: a path,
// or "-" for standard input. Anything that can be read from start to end
// works, a regular file as well as /dev/stdin, a pipe (`<(...)`) or a named
// FIFO, which can be read only once; every later use of the same name gets
// the same bytes. Safe to use from several threads.
#pragma once

#include <velmo/velmo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Inputs above this size are refused: a tune's image is 64 KB, its header
// lines are short, and reading a mistaken huge file would only fill memory.
constexpr size_t kMaxInputBytes = 64u << 20;

struct InputBytes {
    std::vector<uint8_t> bytes;
    std::string problem;  // empty when the bytes were read; else why not, for "velmo: NAME: why"
};

// The input's bytes, read at the first call for the name; later calls give
// the same result. Standard input that is a terminal is refused rather than
// waited on.
std::shared_ptr<const InputBytes> input_Read(const std::string& path);
// Forgets a regular file's bytes once nothing more is done with it (a file
// that cannot be read again, such as standard input or a FIFO, is kept).
void input_Release(const std::string& path);

// How the input is named in messages: the path, or "standard input" for "-".
std::string input_Name(const std::string& path);

// velmo_read_info_memory over the input's bytes; NULL with *status set as
// the library sets it, or VELMO_ERROR_CANNOT_OPEN when the input cannot be
// read (input_Read's problem says why). Free the result with velmo_free_info.
velmo_info* input_ReadInfo(const std::string& path, velmo_status* status);
