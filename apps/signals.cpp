#include "signals.h"

volatile sig_atomic_t stopRequested = 0;

// The first request counts: a stop passed on by a parent does not hide a Ctrl-C.
static void onSignal(int number) {
    if (!stopRequested) stopRequested = number;
}

void signals_Install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int signals_ExitStatus() { return 128 + (stopRequested ? stopRequested : SIGINT); }
