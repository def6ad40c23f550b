#pragma once
// Over the framework's framework/app/resources/ResourceManager.h this adds
// only its own type, the one the adapter's application and skin name.
// The resource manager the adapter's application installs in place of the
// framework's; the skin reaches every image, font and group through it.
#include "framework/app/resources/ResourceManager.h"

namespace orvek::ostrel {

class ResourceManager : public Vant::ResourceManager {
public:
    explicit ResourceManager(Vant::ResourceHost* app);
    ~ResourceManager() override;
};

}  // namespace orvek::ostrel
