#pragma once
// What the widgets need of the application that runs them: the cursor, the
// display, the clipboard, texts, and a way to keep the loop turning while a
// dialog waits. The application implements it and installs itself; the
// widgets never include the shell.
#include <string>

#include "framework/app/widgets/Listeners.h"

namespace Vant {

class DDInterface;

// Every host also hears its dialogs' buttons.
class WidgetHost : public DialogListener {
public:
    virtual void SetCursor(int number) = 0;
    virtual int GetCursor() const = 0;
    virtual bool Is3DAccelerated() const = 0;
    virtual DDInterface* GetDDInterface() const = 0;
    virtual void CopyToClipboard(const std::string& text) = 0;
    virtual std::string GetClipboard() = 0;
    virtual std::string GetString(const std::string& id, const std::string& fallback) const = 0;
    // One turn of the application's loop; false once it is quitting.
    virtual bool UpdateApp() = 0;
    virtual bool KillDialog(int id) = 0;

protected:
    ~WidgetHost() = default;
};

// The process-wide host; null while no application runs.
WidgetHost* GetWidgetHost();
void SetWidgetHost(WidgetHost* host);

}  // namespace Vant
