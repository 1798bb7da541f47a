/*
 * Forks a child for engine work and turns the way it ended into an exit status. isolate_Run has
 * the child run a callback and passes back only its status, while isolate_Probe also receives a
 * TuneFacts through a pipe. Both flush stdio before the fork and finish in isolate_Wait, which
 * collects the child.
 */
#include "isolate.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "signals.h"

int isolate_ExitStatus(int waitStatus) {
    // Death by signal is given as shells give it: SIGTERM, 15, becomes 143.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

int isolate_Wait(pid_t pid, const std::string& subject) {
    int status = 0;
    bool forwarded = false;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
        // A stop request sent to this process alone (not to the whole group,
        // as Ctrl-C is) must still reach the child, which cleans up after itself.
        if (stopRequested && !forwarded) {
            kill(pid, SIGTERM);
            forwarded = true;
        }
    }
    // Deaths after a stop request, or from SIGPIPE when a reader went away, are expected: they
    // skip the report and return 128 plus the signal.
    if (WIFSIGNALED(status) && !stopRequested && WTERMSIG(status) != SIGPIPE) {
        report_Error(subject, std::string("the player stopped on signal ") + std::to_string(WTERMSIG(status)) + " (" +
                                  strsignal(WTERMSIG(status)) + ")");
        return 1;
    }
    return isolate_ExitStatus(status);
}

int isolate_Run(const std::string& subject, const std::function<int()>& body) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        report_Error("fork", "cannot start a worker process");
        return 1;
    }
    if (pid == 0) {
        int status = body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent, hence
        // the flush by hand above.
        _exit(status);
    }
    return isolate_Wait(pid, subject);
}

bool isolate_Probe(const std::string& path, TuneFacts& facts) {
    int fds[2];
    if (pipe(fds) != 0) {
        report_Error("pipe", "cannot start a worker process");
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        report_Error("fork", "cannot start a worker process");
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        Session session;
        std::string problem = session_Open(session, path, -1);
        if (!problem.empty()) {
            report_Error(path, problem);
            std::fflush(nullptr);
            _exit(1);
        }
        // The facts travel as raw bytes, so TuneFacts must hold plain values: a pointer would mean
        // nothing in the parent.
        ssize_t sent = write(fds[1], &session.facts, sizeof session.facts);
        _exit(sent == static_cast<ssize_t>(sizeof session.facts) ? 0 : 1);
    }
    // While the parent held this end open, the read below would never see the end of the pipe if
    // the child died early.
    close(fds[1]);
    size_t got = 0;
    char* into = reinterpret_cast<char*>(&facts);
    while (got < sizeof facts) {
        ssize_t n = read(fds[0], into + got, sizeof facts - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    // The wait comes first so that the child is collected even when the facts fell short.
    return isolate_Wait(pid, path) == 0 && got == sizeof facts;
}
