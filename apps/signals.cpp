// SPDX-License-Identifier: MIT
#include "signals.h"

#include <pthread.h>

// Turns SIGINT, SIGTERM and SIGHUP into a number for loops to poll and later into an exit status.
// The handler does nothing but store that number. SignalsBlocked masks the same three in its
// thread; threads created meanwhile inherit the mask.
std::atomic<int> stopRequested{0};

// The first request counts: a second signal does not hide a Ctrl-C.
static void onSignal(int number) {
    int none = 0;
    // Swaps only while the flag is 0: SIGINT (2), then SIGTERM (15), leaves 2.
    stopRequested.compare_exchange_strong(none, number);
}

static void stopSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
}

void signals_Install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int signals_ExitStatus() {
    int number = stopRequested.load();
    // With no signal noted, SIGINT is assumed: 128 + 2 = 130.
    return 128 + (number ? number : SIGINT);
}

SignalsBlocked::SignalsBlocked() {
    sigset_t set;
    stopSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restoring the saved mask keeps signals blocked that the caller had blocked before.
SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
