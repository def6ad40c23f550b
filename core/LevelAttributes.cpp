/*
 * Typed lookups into a level file's attribute map. Each reader uses one local search and returns
 * the caller's fallback when the key is absent, and a message builder explains why a file failed
 * to load.
 */
#include "core/LevelAttributes.h"

#include "orvek/File.h"
#include "orvek/config/XmlAttributes.h"

namespace orvek::trelm::core {

namespace {

// Null when the key is absent; otherwise points into the map, valid only while the map is
// unchanged.
const orvek::ostrel::ConfigAttribute* find(const orvek::ostrel::XmlAttributes& map, const std::string& key) {
    auto it = map.attributes.find(key);
    return it == map.attributes.end() ? nullptr : &it->second;
}

}  // namespace

std::string attribute_string(const orvek::ostrel::XmlAttributes& map, const std::string& key,
                             const std::string& fallback) {
    const auto* a = find(map, key);
    return a ? a->str() : fallback;
}

int attribute_int(const orvek::ostrel::XmlAttributes& map, const std::string& key, int fallback) {
    const auto* a = find(map, key);
    return a ? static_cast<int>(*a) : fallback;
}

unsigned attribute_uint(const orvek::ostrel::XmlAttributes& map, const std::string& key, unsigned fallback) {
    const auto* a = find(map, key);
    return a ? static_cast<unsigned>(*a) : fallback;
}

float attribute_float(const orvek::ostrel::XmlAttributes& map, const std::string& key, float fallback) {
    const auto* a = find(map, key);
    return a ? static_cast<float>(*a) : fallback;
}

bool has_attributes_under(const orvek::ostrel::XmlAttributes& map, const std::string& prefix) {
    // In the ordered map, keys sharing a prefix sit together from the first key not below it. An
    // empty prefix matches any non-empty map.
    auto it = map.attributes.lower_bound(prefix);
    return it != map.attributes.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::string why_unread(const std::string& name, const std::string& path, const orvek::ostrel::XmlAttributes& read) {
    // Existence is checked first, so a missing file is never reported as damaged.
    if (!orvek::file_exists(path)) return name + " not found";
    // The reader counts lines only once the file is open and its bytes taken.
    if (read.error_line > 0) return name + " is damaged: " + read.error_text + " on line " + std::to_string(read.error_line);
    return name + " cannot be read: " + read.error_text;
}

}  // namespace orvek::trelm::core
