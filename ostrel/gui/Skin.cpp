/*
 * Skin holds the GUI's looks and texts and is the one global instance once create has run. Its
 * constructor loads the resource manifest, reads the skin file into attribute keys and reads the
 * language file into text keys. File names and the data path are process-wide settings that must
 * be set before create. Attribute getters parse numbers, pairs and colours from strings, and text
 * getters return the key when it is missing. Image and font getters go to the resource manager and
 * throw on a miss. Every failed lookup is passed to an optional miss recorder.
 */
#include "ostrel/gui/Skin.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/ImageLib.h"
#include "orvek/Exception.h"
#include "orvek/Log.h"
#include "orvek/Names.h"
#include "orvek/XMLParser.h"
#include "ostrel/ResourceManager.h"

namespace orvek::ostrel {

namespace {

// Function-local statics indexed by the enum below, so settings can be set before any Skin exists;
// only the resources file and data path have defaults.
std::string& setting(int which) {
    static std::string values[5] = {"", "", "", "properties/resources.xml", "data/"};
    return values[which];
}
enum { kSkinFile, kLanguage, kLanguageFile, kResourcesFile, kDataPath };

std::unique_ptr<Skin>& global_skin() {
    static std::unique_ptr<Skin> skin;
    return skin;
}

std::pair<int, int>& global_screen_size() {
    static std::pair<int, int> size{0, 0};
    return size;
}

const LogChannel& skin_warning() {
    static const LogChannel channel("ostrel.Skin", log_warning_flag);
    return channel;
}

Skin::MissRecorder& miss_recorder() {
    static Skin::MissRecorder recorder;
    return recorder;
}

void record_miss(const std::string& miss) {
    if (const auto& recorder = miss_recorder()) recorder(miss);
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Like atoi, but saturating where atoi would be undefined.
int to_int(const std::string& s) {
    // Text without a number reads as 0, and 3000000000 clamps to INT_MAX.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

}  // namespace

// ---------------------------------------------------------------- settings

void Skin::set_skin_file(const char* name) { setting(kSkinFile) = name ? name : ""; }
void Skin::set_language(const char* language) { setting(kLanguage) = language ? language : ""; }
void Skin::set_language_file(const char* name) { setting(kLanguageFile) = name ? name : ""; }
void Skin::set_resources_file(const std::string& name) {
    if (&name != &setting(kResourcesFile)) setting(kResourcesFile) = name;
}
void Skin::set_data_path(const std::string& path) {
    if (&path != &setting(kDataPath)) setting(kDataPath) = path;
}
const std::string& Skin::skin_file() { return setting(kSkinFile); }
const std::string& Skin::language_setting() { return setting(kLanguage); }
const std::string& Skin::language_file() { return setting(kLanguageFile); }
const std::string& Skin::resources_file() { return setting(kResourcesFile); }
const std::string& Skin::data_path() { return setting(kDataPath); }

void Skin::create(ResourceManager* resources) {
    auto skin = std::make_unique<Skin>(resources, skin_file(), language_setting(), language_file());
    // The lookup moves to the new skin before the old one is destroyed, so the old destructor
    // finds itself unregistered and leaves the new one in place.
    orvek::set_skin_lookup(skin.get());
    global_skin() = std::move(skin);
}

Skin* Skin::instance() { return global_skin().get(); }

Skin& skin_or_throw() {
    Skin* skin = Skin::instance();
    // It throws the resource manager's exception type, so callers that catch missing images also
    // catch a missing skin.
    if (!skin) throw Vant::ResourceManagerException("There is no skin.");
    return *skin;
}

void Skin::destroy() { global_skin().reset(); }

Skin::MissRecorder Skin::set_miss_recorder(MissRecorder recorder) {
    std::swap(miss_recorder(), recorder);
    return recorder;
}

// ---------------------------------------------------------------- reading

Skin::Skin(ResourceManager* resources, const std::string& skin_file, const std::string& language,
           const std::string& language_file)
    : language_(language), resources_(resources) {
    // Without a manager, texts and attributes still load, but every image and font request throws.
    if (resources_) {
        manifest_status_.ok = resources_->LoadManifest(resources_file());
        if (!manifest_status_.ok) {
            manifest_status_.error = resources_->ErrorText();
            // Most of the manager's errors name the file already.
            LogLine line = skin_warning() << manifest_status_.error;
            // The file name is added only when the manager's error does not already contain it.
            if (manifest_status_.error.find(resources_file()) == std::string::npos) line << " in " << resources_file();
            line << std::endl;
        }
    } else {
        manifest_status_.error = "There is no resource manager.";
    }
    // The skin and language files are read even if the manifest failed, each into its own status.
    read_keys(skin_file, attributes_, &skin_status_);
    read_keys(language_file, texts_, &language_status_);
}

void Skin::read_language(const std::string& language, const std::string& language_file) {
    language_ = language;
    texts_.clear();
    read_keys(language_file, texts_, &language_status_);
}

Skin::~Skin() {
    if (orvek::skin_lookup() == this) orvek::set_skin_lookup(nullptr);
}

bool Skin::read_keys(const std::string& file_name, Map& map, ReadStatus* status) {
    Vant::XMLParser parser;
    if (!parser.OpenFile(file_name)) {
        if (status) *status = ReadStatus{false, "Cannot open file " + file_name, 0, "", false};
        return false;
    }
    Vant::XMLElement e;
    bool any_item = false, any_element = false;
    while (parser.NextElement(&e)) {
        any_item = true;
        if (e.mType == Vant::XMLElement::TYPE_START) any_element = true;
        // An attribute type on a start element with section menu and value ok becomes
        // menu/ok/@type, the key that get_attribute("menu/ok", "type") builds. Element text goes
        // under its section, and a later duplicate overwrites the earlier one.
        if (e.mType == Vant::XMLElement::TYPE_START && !e.mAttributes.empty()) {
            const std::string prefix = e.mSection + "/" + e.mValue + "/@";
            for (const auto& [name, value] : e.mAttributes) map[prefix + name] = value;
        } else if (e.mType == Vant::XMLElement::TYPE_ELEMENT) {
            map[e.mSection] = e.mValue;
        }
    }
    // An encoding refused or an XML error: what was read before it is no
    // whole file.
    if (parser.HasFailed()) {
        const int at = parser.GetCurrentLineNum();
        LogLine line = skin_warning() << file_name << ": " << parser.GetErrorText();
        if (at > 0) line << " on line " << at;
        line << "; refused" << std::endl;
        if (status)
            *status = ReadStatus{false, parser.GetErrorText(), at,
                                 parser.IsEncodingRefused() ? parser.GetEncoding() : std::string(), true};
        return false;
    }
    // Nothing to read (an empty file, one of blanks, or a declaration
    // alone): taken, every look and text would go unset, the keys shown in
    // place of the texts.
    if (!any_element) {
        const std::string why = any_item ? "the file holds no element" : "the file is empty";
        skin_warning() << file_name << ": " << why << "; refused" << std::endl;
        if (status) *status = ReadStatus{false, why, 0, "", true};
        return false;
    }
    if (status) *status = ReadStatus{true, "", 0, "", true};
    return true;
}

// ---------------------------------------------------------------- attributes

bool Skin::has_attribute(const std::string& path, const std::string& name) const {
    return attributes_.count(path + "/@" + name) != 0;
}

std::string Skin::get_attribute(const std::string& path, const std::string& name) const {
    const auto it = attributes_.find(path + "/@" + name);
    if (it != attributes_.end()) return it->second;
    // A missing attribute is recorded and reads as empty, which get_int turns into 0 and get_float
    // into 0.0.
    record_miss("attribute " + path + "/@" + name);
    return std::string();
}

int Skin::get_int(const std::string& path, const std::string& name) const {
    return to_int(get_attribute(path, name));
}

float Skin::get_float(const std::string& path, const std::string& name) const {
    return float(std::strtod(get_attribute(path, name).c_str(), nullptr));
}

std::string Skin::get_path(const std::string& node) const {
    // data/ plus sounds/click.ogg gives data/sounds/click.ogg; a missing path attribute yields the
    // data path alone.
    return data_path() + get_attribute(node, "path");
}

std::pair<int, int> Skin::get_pair(const std::string& node, const char* attribute) const {
    const std::string text = get_attribute(node, attribute);
    int v[3] = {0, 0, 0};
    // A third number is read only to detect it: 640, 480 gives {640, 480}, while 1, 2, 3 or a lone
    // number gives {0, 0}.
    if (text.empty() || read_number_list(text, v, 3) != 2) return {0, 0};
    return {v[0], v[1]};
}

std::pair<int, int> Skin::get_dimensions(const std::string& node) const { return get_pair(node, "dimensions"); }
std::pair<int, int> Skin::get_position(const std::string& node) const { return get_pair(node, "position"); }
std::pair<int, int> Skin::get_offset(const std::string& node) const { return get_pair(node, "offset"); }

Vant::Color Skin::get_color(const std::string& node) const {
    const std::string text = get_attribute(node, "color");
    int v[5] = {0, 0, 0, 255, 0};
    // Three numbers give alpha 255, a fourth sets alpha and a fifth is ignored; 255, 128, 0 is
    // opaque, and fewer than three give opaque black.
    const int n = text.empty() ? 0 : read_number_list(text, v, 5);
    if (n < 3) return Vant::Color(0, 0, 0, 255);
    return Vant::Color(v[0], v[1], v[2], n >= 4 ? v[3] : 255);
}

// It stops at the first item that is not a number or does not fit an int, keeps those before it
// and returns how many were stored.
int read_number_list(const std::string& text, int* values, int max) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    int count = 0;
    while (count < max) {
        if (count > 0) {
            while (i < n && is_blank(text[i])) ++i;
            if (i >= n) break;
            // One character after any blanks counts as the separator, such as the comma in 640,
            // 480; blanks after it are skipped next.
            ++i;  // the separator, whatever it is
        }
        while (i < n && is_blank(text[i])) ++i;
        std::size_t j = i;
        bool negative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        if (j >= n || !std::isdigit(static_cast<unsigned char>(text[j]))) break;
        long long v = 0;
        bool overflow = false;
        for (; j < n && std::isdigit(static_cast<unsigned char>(text[j])); ++j) {
            v = v * 10 + (text[j] - '0');
            // The cap at INT_MAX + 1 stops long long overflow and lets -2147483648 read as
            // INT_MIN, while 2147483648 ends the read.
            if (v > (long long)INT_MAX + 1) overflow = true, v = (long long)INT_MAX + 1;
        }
        if (negative) v = -v;
        if (overflow || v > INT_MAX || v < INT_MIN) break;  // a number too big for an int reads as none
        values[count++] = int(v);
        i = j;
    }
    return count;
}

// ---------------------------------------------------------------- texts

std::string Skin::get_text(const std::string& key) const {
    const auto it = texts_.find(key);
    if (it != texts_.end()) return it->second;
    record_miss("text " + key);
    // A missing text is recorded and its key returned, so the key shows in place of the text.
    return key;
}

std::string Skin::get_formatted_text(const std::string& key, const TextParams& params) const {
    const auto it = texts_.find(key);
    if (it == texts_.end()) {
        record_miss("text " + key);
        // Parameters apply only to a found text; a missing key comes back unformatted.
        return key;
    }
    std::string text = it->second;
    params.apply(text);
    return text;
}

// ---------------------------------------------------------------- resources

Vant::SharedImageRef Skin::get_image(const std::string& id) const {
    try {
        if (!resources_) throw Vant::ResourceManagerException("Image resource not found: " + id);
        return resources_->RequireImage(id);
    } catch (...) {
        record_miss("image " + id);
        throw;
    }
}

Vant::SharedImageRef Skin::get_image_if_any(const std::string& id) const {
    return resources_ ? resources_->GetImage(id) : Vant::SharedImageRef();
}

Vant::Font* Skin::get_font(const std::string& id) const {
    try {
        if (!resources_) throw Vant::ResourceManagerException("Font resource not found: " + id);
        return resources_->RequireFont(id);
    } catch (...) {
        record_miss("font " + id);
        throw;
    }
}

Vant::Font* Skin::get_node_font(const std::string& node) const { return get_font(get_attribute(node, "id")); }

// The cache is checked first even with no_cache. A failed load is cached as null unless no_cache,
// so later requests for that file return null without another warning.
Skin::ImagePtr Skin::load_image(const std::string& file_name, bool no_cache) {
    const auto it = image_cache_.find(file_name);
    if (it != image_cache_.end()) return it->second;
    ImagePtr image;
    if (Vant::VantAppBase* app = Vant::VantAppBase::gApp) image.reset(app->GetImage(file_name));
    if (!image) {
        skin_warning() << "Cannot load image " << file_name << ": " << why_not_loaded(file_name) << std::endl;
        record_miss("file " + file_name);
    }
    if (!no_cache) image_cache_[file_name] = image;
    return image;
}

std::string Skin::why_not_loaded(const std::string& file_name) {
    const std::string why = ImageLib::WhyUnread(file_name);
    // Falls back to the not-found message when the image library gives no specific reason.
    return why.empty() ? ImageLib::NotFound(file_name) : why;
}

bool Skin::load_resources(const std::string& group) {
    // A loaded group is not loaded again; with no manager or a failed load, the error and this
    // location go to report_and_throw.
    if (resources_ && resources_->IsGroupLoaded(group)) return true;
    if (resources_ && resources_->LoadGroup(group)) return true;
    report_and_throw(ThrowLocation{__FILE__, static_cast<std::uint32_t>(__LINE__),
                                   "orvek::ostrel::Skin::load_resources"},
                     Exception(group_not_loaded(group)));
}

std::string Skin::group_not_loaded(const std::string& group, const std::string& why) {
    return "Resource group: '" + group + "' could not be loaded" + (why.empty() ? "" : ": " + why);
}

// ---------------------------------------------------------------- screen size

void set_screen_size(int width, int height) { global_screen_size() = {width, height}; }

// {0, 0} until set_screen_size has run.
std::pair<int, int> screen_size() { return global_screen_size(); }

}  // namespace orvek::ostrel
