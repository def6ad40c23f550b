#pragma once
// Typed readers over the flattened attribute map of a level file: a key is
// the element path below the wrapper element, "/@", and the attribute name.
#include <string>

namespace orvek::ostrel { class XmlAttributes; }

namespace orvek::trelm::core {

// The stored text, or `fallback` when the key is absent.
std::string attribute_string(const orvek::ostrel::XmlAttributes& map, const std::string& key,
                             const std::string& fallback = std::string());
// The fallback when the key is absent, else the text converted; a text that
// does not convert raises the configuration conversion error.
int attribute_int(const orvek::ostrel::XmlAttributes& map, const std::string& key, int fallback = 0);
unsigned attribute_uint(const orvek::ostrel::XmlAttributes& map, const std::string& key,
                        unsigned fallback = 0);
float attribute_float(const orvek::ostrel::XmlAttributes& map, const std::string& key,
                      float fallback = 0.0f);

// True when some key starts with `prefix` (an element with any attribute).
bool has_attributes_under(const orvek::ostrel::XmlAttributes& map, const std::string& prefix);

// Why the file at `path` did not load into `read`, after its `name` (which
// names the file for the player): "<name> not found" when it is not there,
// "<name> is damaged: <the reader's words> on line <n>" when it is there
// but breaks off or is malformed, else "<name> cannot be read: <why>".
std::string why_unread(const std::string& name, const std::string& path, const orvek::ostrel::XmlAttributes& read);

}  // namespace orvek::trelm::core
