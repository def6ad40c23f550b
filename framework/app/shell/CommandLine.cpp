/*
 * Turns process arguments into one command-line text and splits such a text into name=value
 * parameters. JoinCommandLine quotes an argument that holds a space, and SplitCommandLineText
 * treats quotes as grouping, so that argument stays a single parameter handed to the callback.
 */
#include "framework/app/shell/CommandLine.h"

namespace Vant {

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string text;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (i > 0) text += ' ';
        // An empty argv[0] becomes "" so the text still starts with a token for the program name.
        if (arg.find(' ') != std::string::npos || (i == 0 && arg.empty()))
            text += '"' + arg + '"';
        else
            text += arg;
    }
    return text;
}

void SplitCommandLineText(const std::string& text,
                          const std::function<bool(const std::string&, const std::string&)>& param) {
    std::string name, value;
    bool inValue = false, quoted = false;
    auto flush = [&] {
        const bool more = param(name, value);
        name.clear();
        value.clear();
        inValue = false;
        return more;
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            if (!quoted && !flush()) return;
        } else if (c == ' ' && !quoted) {
            if (!flush()) return;
        } else if (c == '=' && !inValue) {
            // Only the first '=' switches to the value; a later one is kept, so a=b=c gives name
            // "a" and value "b=c".
            inValue = true;
        } else {
            (inValue ? value : name) += c;
        }
    }
    // This final call always happens and its result is ignored. An empty text still yields one
    // ("", "") pair, and "x " yields ("x", "") and then ("", "").
    flush();
}

}  // namespace Vant
