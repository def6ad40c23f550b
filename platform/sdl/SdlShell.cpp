#include "platform/sdl/SdlShell.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "orvek/Log.h"
#include "platform/Signals.h"
#include "platform/Text.h"
#include "platform/sdl/BoxProcess.h"
#include "platform/sdl/XWindowEnd.h"

extern char** environ;

namespace plat::sdl {
namespace {

const orvek::LogChannel& Warn() {
    static const orvek::LogChannel channel("platform.shell", orvek::log_warning_flag);
    return channel;
}

// No desktop to show a box on: no display variable, or SDL's dummy driver
// (the test runs).
bool NoDesktop() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "dummy") == 0) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(wl && *wl);
}

int ToStderr(const std::string& text, const std::string& caption, unsigned flags) {
    std::cerr << Cp1251ToUtf8(caption) << ": " << Cp1251ToUtf8(text) << std::endl;
    return mb::DefaultAnswer(flags);
}

}  // namespace

int SdlShell::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Once the session has ended nobody is there to answer: the text goes
    // where whoever started the game looks, and the default answer back.
    if (NoDesktop() || SessionEnding()) return ToStderr(text, caption, flags);
    BoxRequest request;
    request.flags = flags;
    request.parent = parent_ ? NoteXWindow(SDL_GetWindowFromID(parent_)).window : 0;
    request.caption = Cp1251ToUtf8(caption);
    request.text = Cp1251ToUtf8(text);
    int answer = -1;
    std::string why;
    if (!ShowBoxApart(request, &answer, &why)) {
        if (SessionEnding()) return ToStderr(text, caption, flags);
        // A desktop without the helper or the X fonts SDL's boxes need: the
        // log says why the player saw none. SDL names only its last try,
        // so what it needs is said beside it.
        std::string said = text;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        Warn() << "the desktop showed no message box (" << why
               << "; SDL's boxes need zenity or X core fonts of 12 points, medium, of normal width): " << caption
               << ": " << said << std::endl;
        return ToStderr(text, caption, flags);
    }
    return answer < 0 ? mb::DefaultAnswer(flags) : answer;  // closed without a choice
}

bool SdlShell::SetClipboardText(const std::string& text) {
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(Cp1251ToUtf8(text).c_str()) == 0;
}

std::string SdlShell::GetClipboardText() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return {};
    char* t = SDL_GetClipboardText();
    if (!t) return {};
    std::string out = Utf8ToCp1251(t);
    SDL_free(t);
    return out;
}

bool SpawnWithArgument(const char* program, const std::string& argument) {
    std::string prog(program), arg(argument);
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (err != 0) {
        Warn() << "'" << program << "' not started: " << std::strerror(err) << std::endl;
        return false;
    }
    // Reap the helper without holding anyone up.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool SdlShell::OpenURL(const std::string& url) {
    // An address starting with "-" would read as an option of the opener.
    if (url.empty() || url.front() == '-') {
        Warn() << "'" << url << "' is not an address to open" << std::endl;
        return false;
    }
    return SpawnWithArgument("xdg-open", Cp1251ToUtf8(url));
}

}  // namespace plat::sdl
