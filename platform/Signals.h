#pragma once
// SIGTERM, SIGHUP and SIGINT mean the session is ending: the handler only
// raises a flag, and the pump turns it into msg::kEndSession on the primary
// thread, so the settings are still written on a logout or Ctrl+C.
#include <string>

namespace plat {

void InstallSessionEndSignals();
// The signal caught (kSessionEndRequested for RequestSessionEnd), once per
// catch (the flag is cleared); 0 when none.
int TakeSessionEndRequest();
// Raises the flag as a signal would (for tests and callers of our own).
void RequestSessionEnd();
inline constexpr int kSessionEndRequested = -1;
// What ended the session, for the log: "SIGTERM (asked to end)" and so on.
std::string SessionEndName(int signal);

}  // namespace plat
