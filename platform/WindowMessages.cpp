/*
 * Registration keys names in lower case, timers and tracking pass to the synthesizer, and
 * AppendMadeUp appends the notification, then a session end, then the synthesizer's due messages.
 */
#include "platform/WindowMessages.h"

#include "orvek/Ascii.h"
#include "platform/Signals.h"

namespace plat {

std::uint32_t WindowMessages::RegisterMessage(const std::string& name) {
    auto [it, fresh] = registered_.try_emplace(orvek::lower_copy(name), 0);
    // A fresh name is numbered by the map's size minus one, so the first gets kFirstRegistered and
    // the third kFirstRegistered + 2.
    if (fresh) it->second = msg::kFirstRegistered + static_cast<std::uint32_t>(registered_.size() - 1);
    return it->second;
}

int WindowMessages::WaitEvents(std::uint32_t) {
    // The Wake is taken even when records are posted, so it ends this wait only; with neither, -1
    // tells the caller to sleep instead.
    endedBy_ = (TakeWoken() ? waitend::kWoken : 0) | (posted_.empty() ? 0 : waitend::kPosted);
    return endedBy_ ? 1 : -1;
}

void WindowMessages::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t intervalMs) {
    synth_.SetTimer(window, id, intervalMs);
}
void WindowMessages::KillTimer(WindowHandle window, std::uintptr_t id) { synth_.KillTimer(window, id); }
void WindowMessages::TrackMouse(WindowHandle window, unsigned what) { synth_.Track(window, what); }

void WindowMessages::SetNotifySource(std::function<bool()> poll, WindowHandle window, std::uint32_t message,
                                     int fd) {
    notifyPoll_ = std::move(poll);
    notifyFd_ = fd;
    notifyWindow_ = window;
    notifyMessage_ = message;
}

void WindowMessages::AppendMadeUp(std::vector<MsgRecord>& batch, WindowHandle main, bool notifyReadable) {
    if (notifyPoll_ && (notifyReadable || notifyFd_ < 0) && notifyPoll_())
        batch.push_back({notifyWindow_, notifyMessage_, 0, 0});
    if (const int sig = TakeSessionEndRequest()) batch.push_back({main, msg::kEndSession, 1, sig});
    synth_.Collect(batch);
}

}  // namespace plat
