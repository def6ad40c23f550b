#pragma once
// SIGTERM, SIGHUP and SIGINT mean the session is ending: the handler only
// raises a flag, and the pump turns it into msg::kEndSession on the primary
// thread, so the settings are still written on a logout or Ctrl+C. A wait
// the pump does not run through (a message box's) watches SessionEndFd.
#include <string>

namespace plat {

void InstallSessionEndSignals();
// The signal caught (kSessionEndRequested for RequestSessionEnd), once per
// catch (the flag is cleared); 0 when none.
int TakeSessionEndRequest();
// Raises the flag as a signal would (for tests and callers of our own).
void RequestSessionEnd();
inline constexpr int kSessionEndRequested = -1;
// Whether the session has ended at any time in this process, taken or not:
// from then on nobody is there to answer a box.
bool SessionEnding();
// Readable from the session's end on, for good (never drained); -1 before
// InstallSessionEndSignals.
int SessionEndFd();
// What ended the session, for the log: "SIGTERM (asked to end)" and so on.
std::string SessionEndName(int signal);

}  // namespace plat
