/*
 * Holds the single host pointer behind GetWidgetHost and SetWidgetHost.
 */
#include "framework/app/widgets/WidgetHost.h"

namespace Vant {

namespace {
WidgetHost* gHost = nullptr;
}

WidgetHost* GetWidgetHost() { return gHost; }
void SetWidgetHost(WidgetHost* host) { gHost = host; }

}  // namespace Vant
