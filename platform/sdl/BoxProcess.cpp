#include "platform/sdl/BoxProcess.h"

#include <SDL.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/Shell.h"
#include "platform/Signals.h"

extern char** environ;

namespace plat::sdl {
namespace {

// Names the process that asks, in the box process's environment; the
// request and the answer go through a socket at kBoxFd.
constexpr const char* kBoxEnv = "ZELKOR_MESSAGE_BOX";
constexpr int kBoxFd = 3;

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadAll(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Reads the box process's answer to its end; false, with what came so far,
// as soon as the session ends.
bool AwaitAnswer(int fd, std::string* told) {
    char chunk[4096];
    for (;;) {
        if (SessionEnding()) return false;
        pollfd watch[2] = {{fd, POLLIN, 0}, {SessionEndFd(), POLLIN, 0}};
        const int ready = ::poll(watch, watch[1].fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            // No watch to be had: the answer alone ends the wait.
            told->append(ReadAll(fd));
            return true;
        }
        if (ready <= 0 || watch[0].revents == 0) continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        told->append(chunk, static_cast<std::size_t>(n));
    }
}

// The box on SDL, in this process.
bool ShowHere(const BoxRequest& r, int* answer, std::string* why) {
    const int fallback = mb::DefaultAnswer(r.flags);
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    auto add = [&](int id, const char* label) {
        Uint32 bf = 0;
        if (count == 0) bf |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (id == fallback) bf |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[count++] = {bf, id, label};
    };
    switch (r.flags & mb::kButtonsMask) {
    case mb::kYesNo:
        add(mb::kIdYes, "Yes");
        add(mb::kIdNo, "No");
        break;
    case mb::kRetryCancel:
        add(mb::kIdRetry, "Retry");
        add(mb::kIdCancel, "Cancel");
        break;
    default: add(mb::kIdOk, "OK"); break;
    }
    Uint32 icon = 0;
    switch (r.flags & mb::kIconMask) {
    case mb::kIconError: icon = SDL_MESSAGEBOX_ERROR; break;
    case mb::kIconWarning: icon = SDL_MESSAGEBOX_WARNING; break;
    case mb::kIconInformation:
    case mb::kIconQuestion: icon = SDL_MESSAGEBOX_INFORMATION; break;
    default: break;
    }
    // Over the game's window, which a window manager then keeps it above
    // (a full-screen one too).
    SDL_Window* parent = nullptr;
    if (r.parent != 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        parent = SDL_CreateWindowFrom(reinterpret_cast<const void*>(r.parent));
    SDL_MessageBoxData data{};
    data.flags = icon;
    data.window = parent;
    data.title = r.caption.c_str();
    data.message = r.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    *answer = -1;
    if (SDL_ShowMessageBox(&data, answer) == 0) return true;
    *why = SDL_GetError();
    return false;
}

void EndGroup(int) { ::kill(0, SIGKILL); }

// The program started by ShowBoxApart shows the box and ends, before
// anything else of the program runs.
[[gnu::constructor]] void ServeBoxRequest() {
    const char* asked = std::getenv(kBoxEnv);
    if (!asked) return;
    char* end = nullptr;
    const long parent = std::strtol(asked, &end, 10);
    struct stat st {};
    if (end == asked || *end || parent != ::getppid() || ::fstat(kBoxFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        // No request of ours: the program runs as it was started.
        ::unsetenv(kBoxEnv);
        return;
    }
    // The box goes with the program that asked, and so does SDL's child,
    // which draws it, in this process's group.
    if (::getpgrp() == ::getpid()) ::signal(SIGTERM, EndGroup);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    std::istringstream in(ReadAll(kBoxFd));
    BoxRequest r;
    std::size_t captionSize = 0, textSize = 0;
    if (!(in >> r.flags >> r.parent >> captionSize >> textSize) || in.get() != '\n') ::_exit(1);
    r.caption.resize(captionSize);
    r.text.resize(textSize);
    in.read(r.caption.data(), static_cast<std::streamsize>(captionSize));
    in.read(r.text.data(), static_cast<std::streamsize>(textSize));
    if (!in) ::_exit(1);
    int answer = -1;
    std::string why;
    const bool shown = ShowHere(r, &answer, &why);
    WriteAll(kBoxFd, shown ? "shown " + std::to_string(answer) : "none " + why);
    ::_exit(0);
}

}  // namespace

bool ShowBoxApart(const BoxRequest& request, int* answer, std::string* why) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        *why = std::string("no socket for its process: ") + std::strerror(errno);
        return false;
    }
    // The box process gets the standard streams and its socket alone, in
    // a group of its own (it ends that group when this process ends), with
    // no signal blocked or ignored.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], kBoxFd);
    posix_spawn_file_actions_addclosefrom_np(&files, kBoxFd + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const std::string asker = std::string(kBoxEnv) + "=" + std::to_string(::getpid());
    std::vector<char*> env;
    const std::size_t prefix = std::strlen(kBoxEnv) + 1;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, asker.c_str(), prefix) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(asker.c_str()));
    env.push_back(nullptr);
    char* argv[] = {program_invocation_name, nullptr};
    pid_t pid = 0;
    // Not fork: a spawn takes no lock and runs no atfork handler.
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &files, &attr, argv, env.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        *why = std::string("its process did not start: ") + std::strerror(spawned);
        return false;
    }
    std::ostringstream asked;
    asked << request.flags << ' ' << request.parent << ' ' << request.caption.size() << ' ' << request.text.size()
          << '\n'
          << request.caption << request.text;
    WriteAll(fds[0], asked.str());
    ::shutdown(fds[0], SHUT_WR);
    std::string told;
    const bool answered = AwaitAnswer(fds[0], &told);
    ::close(fds[0]);
    // Nobody is left to answer: the box goes with its whole group (SDL's
    // drawing child too), as it would when this process ended.
    if (!answered) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) {
        *why = "the session ended while it showed";
        return false;
    }
    if (told.rfind("shown ", 0) == 0) {
        *answer = std::atoi(told.c_str() + 6);
        return true;
    }
    if (told.rfind("none ", 0) == 0) {
        *why = told.substr(5);
    } else if (WIFSIGNALED(status)) {
        *why = "its process ended on signal " + std::to_string(WTERMSIG(status));
    } else {
        *why = "its process ended without an answer";
    }
    return false;
}

}  // namespace plat::sdl
