#pragma once
// What a test, benchmark or tool starts ends with it, whatever the outcome.
// The process adopts whatever loses its parent below it (it is a child
// subreaper), so a program started by a script, and whatever that program
// started, stays below it however the script ended; EndLeftovers ends it
// all. A game stuck on a lock ignores the polite TERM a script's end sends
// it: what is left is killed.
#include <string>
#include <vector>

namespace apptest {

// Makes this process the one that adopts the orphans of every process it
// starts. Once, at the start; later calls change nothing.
void AdoptOrphans();

// Kills every process below this one and reaps them. The command lines of
// those that still ran (not those that had ended), for the caller to tell.
std::vector<std::string> EndLeftovers();

}  // namespace apptest
