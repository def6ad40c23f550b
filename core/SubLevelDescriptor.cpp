/*
 * Loads a sub-level: its sub-level file for the id and game settings, then the graphics settings
 * file that file names, from the graphics folder, then, through SubLevelGraphics, the frame file;
 * the data sits behind a unique_ptr that every copy duplicates.
 */
#include "core/SubLevelDescriptor.h"

#include "core/CoreError.h"
#include "core/LevelAttributes.h"
#include "orvek/config/XmlAttributes.h"

namespace orvek::trelm::core {

struct SubLevelDescriptor::Impl {
    std::string id;
    SubLevelSettings settings;
    SubLevelGraphics graphics;
};

SubLevelDescriptor::SubLevelDescriptor() : impl_(std::make_unique<Impl>()) {}
SubLevelDescriptor::SubLevelDescriptor(const SubLevelDescriptor& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
SubLevelDescriptor& SubLevelDescriptor::operator=(const SubLevelDescriptor& other) {
    // Assignment copies into the existing Impl; the self check keeps a self-assignment from
    // copying onto itself.
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}
SubLevelDescriptor::~SubLevelDescriptor() = default;

bool SubLevelDescriptor::load(const std::string& path, std::string* why) {
    orvek::ostrel::XmlAttributes a;
    if (!a.load(path.c_str())) {
        if (why) *why = why_unread("Sub-level file " + path, path, a);
        return false;
    }
    // Appended to messages about the files named from here, so they tell which sub-level file led
    // to them.
    const std::string of = " of sub-level file " + path;
    // The id is taken before any later file is read, so a failed load leaves it changed.
    impl_->id = attribute_string(a, "sub-level/@id");
    const std::string graphics_path =
        graphics_settings_dir() + "/" + attribute_string(a, "sub-level/@graphics_settings");
    orvek::ostrel::XmlAttributes b;
    if (!b.load(graphics_path.c_str())) {
        if (why) *why = why_unread("Graphics settings file " + graphics_path + of, graphics_path, b);
        return false;
    }
    // Settings are read only once the graphics settings file has loaded, so a missing graphics
    // file changes no settings; settings.load is given no `why`.
    if (!impl_->settings.load(a, path)) return false;
    return impl_->graphics.load(b, why, of);
}

const std::string& SubLevelDescriptor::id() const { return impl_->id; }
SubLevelSettings& SubLevelDescriptor::settings() { return impl_->settings; }
const SubLevelSettings& SubLevelDescriptor::settings() const { return impl_->settings; }
SubLevelGraphics& SubLevelDescriptor::graphics() { return impl_->graphics; }
const SubLevelGraphics& SubLevelDescriptor::graphics() const { return impl_->graphics; }

}  // namespace orvek::trelm::core
