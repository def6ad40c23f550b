/*
 * A blank display whose Init always succeeds and which counts Init and Redraw calls, clearing the
 * host window on each redraw.
 */
#include "framework/app/shell/AppInterfaces.h"
#include "framework/app/shell/VantAppBase.h"

namespace Vant {

int BlankDisplay::Init(plat::WindowHandle window, bool) {
    window_ = window;
    ++initCount;
    return kOk;
}

bool BlankDisplay::Redraw() {
    ++redrawCount;
    if (app_ && window_) app_->mHost->ClearWindow(window_);
    return true;
}

}  // namespace Vant
