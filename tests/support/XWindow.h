#pragma once
// The GoogleTest side of the real-window fixture (testkit/RealWindow.h): a
// test skips when an X tool is missing, and a failed run shows its output.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "testkit/RealWindow.h"

// Skips the test when one of the programs is not installed.
#define ZELKOR_NEED_TOOLS(...)                                                         \
    if (const std::string missing_tool = apptest::MissingTool({__VA_ARGS__});          \
        !missing_tool.empty())                                                         \
    GTEST_SKIP() << missing_tool << " missing"

namespace apptest {

// Whether the script ran through (status 0); else its output and the
// named files of the work folder, and its last capture (w.xwd) is kept.
inline testing::AssertionResult RanThrough(const WindowRun& run, int status,
                                           std::initializer_list<const char*> logs = {}) {
    if (status == 0) return testing::AssertionSuccess();
    // What the script saw last, kept as a picture beside the other artefacts.
    Capture last;
    std::string why;
    const bool kept = run.KeepCapture("w", &last, &why);
    return testing::AssertionFailure() << "status " << status << "\n"
                                       << (kept ? "its last capture is kept as " + run.Artefact("w.png") + "\n" : "")
                                       << run.Log(logs);
}

// Whether the script's output holds the text (as "exit 0").
inline testing::AssertionResult Said(const WindowRun& run, const std::string& text) {
    const std::string out = run.read("run.out");
    if (out.find(text) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no '" << text << "' in:\n" << out;
}

}  // namespace apptest
