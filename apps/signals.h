// Ctrl-C and termination requests: noted in a flag that the loops poll.
#pragma once

#include <csignal>

extern volatile sig_atomic_t stopRequested;

void signals_Install();
// The exit status of a run cut short by a signal (128 + its number).
int signals_ExitStatus();
