/*
 * Passes the host straight to the framework's base resource manager.
 */
#include "ostrel/ResourceManager.h"

namespace orvek::ostrel {

ResourceManager::ResourceManager(Vant::ResourceHost* app) : Vant::ResourceManager(app) {}

ResourceManager::~ResourceManager() = default;

}  // namespace orvek::ostrel
