/* SPDX-License-Identifier: MIT */
// Hostile-input drivers shared by the libFuzzer targets and the regression
// tests. Each takes one input and drives the engine through the same entries a
// host or a tool would use; it returns nullptr when every result was sane, or a
// short description of the first insane one. The fuzzer wrappers abort on a
// description, the regression tests report it.
//
// Every input starts from a freshly powered-on machine, so that an input
// replays alone exactly as it ran in the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The parser on arbitrary bytes: tune_Parse of the bytes and tune_ParseFile of
// the same bytes written to a file must make the same tune, the tune must be
// well-formed, and placing it into a machine and starting its default song
// must leave a well-formed machine.
const char* fuzz_LoaderInput(const uint8_t* data, size_t size);

// The whole engine through the plug-in's module record: a tune file built from
// a header template and the input's body, then a sequence of renders, seeks,
// reopens and closes chosen by the input.
const char* fuzz_EngineInput(const uint8_t* data, size_t size);

// The sound chips directly: register writes and reads, interrupt events, frame
// ends and runs of any length, the block engine checked against the per-cycle
// engine sample by sample.
const char* fuzz_ChipInput(const uint8_t* data, size_t size);

// The C interface: a sequence of calls on one or two players over the tune
// the input carries, every result checked against the header's promises
// (fuzz/api_input.cpp).
const char* fuzz_ApiInput(const uint8_t* data, size_t size);

// The tune file that fuzz_EngineInput builds for an input (for tools and tests).
std::string fuzz_EngineTuneFile(const uint8_t* data, size_t size);

// The plug-in keeps one shared player for the life of the library; this
// forgets it, so that the next open makes a new one from a powered-on machine,
// as in a freshly loaded plug-in (plugin_instance.cpp).
void fuzz_DropPluginPlayer();
// The song the plug-in's shared player plays (velmo_current_song), or -1
// before the first open made one.
int fuzz_PluginPlayerSong();

// Two files (which = 0 or 1) for the current process in /dev/shm (or /tmp),
// rewritten per input.
const char* fuzz_ScratchPath(int which);
bool fuzz_WriteScratch(int which, const void* data, size_t size);
