#pragma once
// The application's side of crash reports, over the report itself
// (diagnostics/CrashReport.h): the hooks and texts of a running application
// and the restarted process's window.
namespace Vant {

class VantAppBase;

// The crash report of a restarted process, in the crash window on the
// display (CrashWindow.cpp).
int RunCrashReportWithWindow();

// Installs the crash hooks for the application and keeps its texts ready.
void InstallAppCrashHandler(VantAppBase* app);
// Takes the hooks away again if the application installed them: called as
// it goes, once its demo is saved, so that nothing reads it afterwards and
// a crash after its clean end writes no report.
void ReleaseAppCrashHandler(VantAppBase* app);
// Brings the texts kept for a crash up to date (crash info, hand-over).
void RefreshAppCrashTexts(VantAppBase* app);

}  // namespace Vant
