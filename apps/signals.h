/* SPDX-License-Identifier: MIT */
// Ctrl-C and termination requests: noted in a flag that every loop, on every
// thread, polls.
#pragma once

#include <atomic>
#include <csignal>

// The number of the first stop signal received, or 0. Lock-free, so the
// signal handler may set it.
extern std::atomic<int> stopRequested;
static_assert(std::atomic<int>::is_always_lock_free);

void signals_Install();
// The exit status of a run cut short by a signal (128 + its number).
int signals_ExitStatus();

// Keeps the stop signals away from the threads started while it lives, so
// that the handler always runs on the thread that made it (the main thread).
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;  // the caller's signal mask
};
