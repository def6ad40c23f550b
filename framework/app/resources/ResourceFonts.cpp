// Fonts of the resource manifest: image fonts from descriptors, from a
// strip image with its metrics file, or copies of a font loaded earlier.
#include "framework/app/resources/ResourceManager.h"

#include <cstring>

#include "framework/app/resources/ResourceHost.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/fonts/ImageFont.h"
#include "framework/graphics/image/MemoryImage.h"

namespace Vant {

ResourceManager::FontRes::~FontRes() { ReleaseLoaded(); }

// Deletes and nulls both pointers, so the destructor, UnloadFromMap and a later LoadFont can each
// call it again without a double delete.
void ResourceManager::FontRes::ReleaseLoaded() {
    delete font;
    font = nullptr;
    delete fontImage;
    fontImage = nullptr;
}

// Three sources: with an "image" attribute, the image plus the path; with a path of "!ref:<id>", a
// Duplicate of the font already loaded under that id; otherwise the path alone. The old font is
// replaced only on success.
bool ResourceManager::LoadFont(FontRes* res) {
    ImageFont* font = nullptr;
    if (!res->imagePath.empty()) {
        MemoryImage* image = mApp->GetImage(res->imagePath, true);
        if (!image) return RecordImageError(res->imagePath);
        // The previous image is deleted only once the new one has been got.
        delete res->fontImage;
        res->fontImage = image;
        font = new ImageFont(image, res->path);
    } else if (res->path.compare(0, 5, "!ref:") != 0) {
        font = new ImageFont(mApp->AsGraphicsApp(), res->path);
    } else {
        const std::string ref = res->path.substr(5);
        const auto it = mFontMap.find(ref);
        Font* other = it == mFontMap.end() ? nullptr : static_cast<FontRes*>(it->second)->font;
        // A referenced id that is declared but not loaded yet fails the same way as an unknown
        // one.
        if (!other) return RecordError("Ref font not found: " + ref);
        font = dynamic_cast<ImageFont*>(other->Duplicate());
        if (!font) return RecordError("Failed to load font: " + res->path);
    }
    // Each source can give a font whose data did not initialize; it is dropped here rather than
    // stored.
    if (!font->mFontData->mInitialized) {
        delete font;
        return RecordError("Failed to load font: " + res->path);
    }
    const std::string& tags = res->tags;
    std::size_t pos = 0;
    // Tags split on commas, spaces, CR, LF and tabs, and empty pieces from runs of separators are
    // skipped: "bold, big" gives "bold" and "big".
    while (pos < tags.size()) {
        const std::size_t end = tags.find_first_of(", \r\n\t", pos);
        const std::string tag = tags.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!tag.empty()) font->AddTag(tag);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    delete res->font;
    res->font = font;
    return true;
}

}  // namespace Vant
