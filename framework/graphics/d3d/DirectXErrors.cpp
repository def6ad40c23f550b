/*
 * Turns a platform result code into its known name, or into its lower-case hex value when it has
 * none, and adds a path separator only when one is missing.
 */
#include "framework/graphics/d3d/DirectXErrors.h"

#include <cstdio>

#include "platform/SurfaceResults.h"

namespace Vant {

std::string GetDirectXErrorString(std::uint32_t result) {
    if (const char* name = plat::ResultName(plat::MakeResult(result))) return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(result));
    return buf;
}

std::string AddTrailingSlash(const std::string& path, bool backslash) {
    if (path.empty() || path.back() == '\\' || path.back() == '/') return path;
    return path + (backslash ? '\\' : '/');
}

}  // namespace Vant
