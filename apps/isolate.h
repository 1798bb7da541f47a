// Engine runs in child processes. The engine keeps a few values across loads
// (the output filter level, the timer flag, the noise generator), so a song
// rendered after another would start slightly differently. Every song is
// therefore rendered in a process that has not run the engine before: it
// sounds exactly as it does in a freshly loaded plug-in, whatever the order
// of files, songs or workers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "session.h"

// Runs body in a child process; returns its exit status. A child killed by a
// signal that was not a stop request is reported against subject and counts as 1.
int isolate_Run(const std::string& subject, const std::function<int()>& body);
// Learns the tune's facts in a child process. False after the child has
// reported why the tune cannot play.
bool isolate_Probe(const std::string& path, TuneFacts& facts);
// Waits for a child, passing a stop request on to it; returns its exit status,
// with a crash reported against subject as above.
int isolate_Wait(pid_t pid, const std::string& subject);
// Decodes a wait status into an exit status.
int isolate_ExitStatus(int waitStatus);
