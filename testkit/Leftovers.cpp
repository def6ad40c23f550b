#include "testkit/Leftovers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace apptest {

namespace {

struct Process {
    pid_t parent = 0;
    bool ended = false;  // a zombie, waiting to be reaped
};

// Every process of the system by its parent, from /proc.
std::map<pid_t, Process> Processes() {
    std::map<pid_t, Process> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // Past the command's name, which may hold anything: the state, then
        // the parent.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        char state = 0;
        long parent = 0;
        std::istringstream rest(line.substr(close + 2));
        if (!(rest >> state >> parent)) continue;
        all[static_cast<pid_t>(std::stol(name))] = {static_cast<pid_t>(parent), state == 'Z'};
    }
    return all;
}

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return std::to_string(pid) + " " + text;
}

}  // namespace

void AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<std::string> EndLeftovers() {
    std::vector<std::string> told;
    std::set<pid_t> killed;
    const pid_t self = ::getpid();
    // Killed, a process's children come to this one: round after round
    // until nothing is left below it. A process the kernel holds
    // uninterruptibly is not waited for past a minute.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const std::map<pid_t, Process> all = Processes();
        std::vector<pid_t> below;
        for (const auto& [pid, p] : all) {
            for (pid_t up = p.parent; up > 1;) {
                if (up == self) {
                    below.push_back(pid);
                    break;
                }
                const auto it = all.find(up);
                if (it == all.end()) break;
                up = it->second.parent;
            }
        }
        for (const pid_t pid : below) {
            if (!all.at(pid).ended && killed.insert(pid).second) told.push_back(CommandLine(pid));
            ::kill(pid, SIGKILL);
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (below.empty() || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return told;
}

}  // namespace apptest
