/*
 * Forwards display and cursor requests to the framework's global application pointer after
 * checking it; while that pointer is null, each query returns false and each setter returns
 * without effect.
 */
#include "ostrel/Display3D.h"

#include "framework/app/shell/VantAppBase.h"

namespace orvek::ostrel {

bool is_3d_accelerated() { return Vant::VantAppBase::gApp && Vant::VantAppBase::gApp->Is3DAccelerated(); }

bool is_full_screen() { return Vant::VantAppBase::gApp && !Vant::VantAppBase::gApp->mIsWindowed; }

bool is_3d_supported() { return Vant::VantAppBase::gApp && Vant::VantAppBase::gApp->Is3DSupported(); }

void set_screen_mode(bool windowed, bool accelerated) {
    if (auto* app = Vant::VantAppBase::gApp) app->SwitchScreenMode(windowed, accelerated, false);
}

void set_custom_cursors(bool enabled) {
    if (auto* app = Vant::VantAppBase::gApp) app->SetCustomCursorsFlag(enabled);
}

}  // namespace orvek::ostrel
