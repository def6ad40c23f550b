#pragma once
// The message side both window services share: posted records, registered
// message numbers, timers, hover and leave tracking, the single-instance
// notification and the end of session. One copy, so the desktop window and
// the headless one hand out the same messages in the same order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageSynth.h"
#include "platform/Window.h"

namespace plat {

class WindowMessages : public WindowService {
public:
    explicit WindowMessages(Clock& clock) : synth_(clock) {}

    void StopPump() override { stop_ = true; }
    // 1 with a posted record or after Wake, else -1: there is no desktop
    // to wait on.
    int WaitEvents(std::uint32_t timeoutMs) override;
    unsigned WaitEndedBy() const override { return endedBy_; }
    void Wake() override { woken_ = true; }
    std::uint32_t MadeUpDueMs() override { return synth_.DueInMs(); }
    void PostMessage(const MsgRecord& record) override { posted_.push_back(record); }
    std::uint32_t RegisterMessage(const std::string& name) override;
    void SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t intervalMs) override;
    void KillTimer(WindowHandle window, std::uintptr_t id) override;
    void TrackMouse(WindowHandle window, unsigned what) override;
    void SetNotifySource(std::function<bool()> poll, WindowHandle window, std::uint32_t message,
                         int fd = -1) override;

protected:
    // Appends what the pump makes up after the input: the notification, a
    // caught end of session (sent to main), then the due timer, hover and
    // leave messages. The notification's source is asked only when its
    // descriptor may be readable: notifyReadable, or when it has none.
    void AppendMadeUp(std::vector<MsgRecord>& batch, WindowHandle main, bool notifyReadable = true);

    // The notification's descriptor, for a wait on it; -1 when none.
    int notifyFd() const { return notifyPoll_ ? notifyFd_ : -1; }
    // Takes a Wake that came since the last wait.
    bool TakeWoken() { return woken_.exchange(false); }

    MessageSynth synth_;
    std::vector<MsgRecord> posted_;
    bool stop_ = false;
    unsigned endedBy_ = 0;  // of the last wait

private:
    std::map<std::string, std::uint32_t> registered_;
    std::function<bool()> notifyPoll_;
    WindowHandle notifyWindow_ = 0;
    std::uint32_t notifyMessage_ = 0;
    int notifyFd_ = -1;
    std::atomic<bool> woken_{false};
};

}  // namespace plat
