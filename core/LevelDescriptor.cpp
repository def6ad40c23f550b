/*
 * Loads a level from its folder: the description gives the id and a numbered list of sub-level
 * file names, and each name is loaded into a SubLevelDescriptor. The public class forwards every
 * call to an Impl it owns, and each copy gets its own Impl. Loading fills a separate Impl and
 * moves it in only after the loop ends, so the previous contents stay until every listed sub-level
 * has been read.
 */
#include "core/LevelDescriptor.h"

#include <vector>

#include "core/CoreError.h"
#include "core/LevelAttributes.h"
#include "orvek/File.h"
#include "orvek/config/XmlAttributes.h"

namespace orvek::trelm::core {

struct LevelDescriptor::Impl {
    std::string id;
    std::vector<SubLevelDescriptor> sub_levels;

    // An index equal to the count is already out of range.
    SubLevelDescriptor& get(unsigned index) {
        if (index >= sub_levels.size())
            raise_core_error("Core/LevelDescriptor", 77, "orvek::trelm::core::LevelDescriptor::Impl::get",
                             "Attempt to take non-existent sub-level");
        return sub_levels[index];
    }

    bool load(const std::string& folder) {
        const std::string description = folder + "/level_description.xml";
        orvek::ostrel::XmlAttributes map;
        if (!map.load(description.c_str())) {
            // A folder without a description is not a level; a description
            // that is there but cannot be read is a broken level.
            if (!orvek::file_exists(description)) return false;
            raise_core_error("Core/LevelDescriptor", 100, "orvek::trelm::core::LevelDescriptor::Impl::load",
                             why_unread("Level description file " + description, description, map));
        }
        Impl loaded;
        loaded.id = attribute_string(map, "level/@id");
        // Numbering starts at 0 and stops at the first absent or empty name: with only
        // sub-level0-file and sub-level2-file present, just sub-level0 is loaded.
        for (unsigned n = 0;; ++n) {
            const std::string name = attribute_string(map, "level/sub-levels/@sub-level" + std::to_string(n) + "-file");
            if (name.empty()) break;
            const std::string path = folder + "/" + name;
            SubLevelDescriptor sub_level;
            std::string why;
            // The sub-level's own load fills `why`, and that text is raised as the error as it
            // stands.
            if (!sub_level.load(path, &why))
                raise_core_error("Core/LevelDescriptor", 114, "orvek::trelm::core::LevelDescriptor::Impl::load", why);
            loaded.sub_levels.push_back(sub_level);
        }
        *this = std::move(loaded);
        return true;
    }
};

LevelDescriptor::LevelDescriptor() : impl_(std::make_unique<Impl>()) {}
LevelDescriptor::LevelDescriptor(const LevelDescriptor& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
LevelDescriptor& LevelDescriptor::operator=(const LevelDescriptor& other) {
    // Copies the Impl's contents into the existing Impl, so impl_ itself never changes.
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}
LevelDescriptor::~LevelDescriptor() = default;

bool LevelDescriptor::load(const std::string& folder) { return impl_->load(folder); }
const std::string& LevelDescriptor::id() const { return impl_->id; }
unsigned LevelDescriptor::size() const { return static_cast<unsigned>(impl_->sub_levels.size()); }
SubLevelDescriptor& LevelDescriptor::get(unsigned index) { return impl_->get(index); }
const SubLevelDescriptor& LevelDescriptor::get(unsigned index) const { return impl_->get(index); }

// Matches by id, not by object identity. With three sub-levels and no match it returns 3, which
// get() rejects.
unsigned LevelDescriptor::index_of(const SubLevelDescriptor& sub_level) const {
    for (unsigned i = 0; i < impl_->sub_levels.size(); ++i)
        if (impl_->sub_levels[i].id() == sub_level.id()) return i;
    return size();
}

}  // namespace orvek::trelm::core
