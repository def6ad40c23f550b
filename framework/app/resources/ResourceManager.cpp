/*
 * Reads an XML resource manifest into three maps of records (images, sounds, fonts), each keyed by
 * id and tagged with the group of its Resources section, and owned by the manager until its
 * destructor. A group is loaded either whole by LoadGroup, walking one cursor per map, or a piece
 * at a time by StartGroupLoad and ContinueGroupLoad, during which the Require and Get lookups load
 * a record of that group on demand. mError and mHasFailed hold the first failure only; a pending
 * load swaps in its own pair so its failures stay apart. mXMLParser is set only while LoadManifest
 * runs.
 */
#include "framework/app/resources/ResourceManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app/common/Common.h"
#include "framework/app/resources/ResourceHost.h"
#include "framework/app/sound/SoundManager.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "orvek/Ascii.h"
#include "orvek/Log.h"
#include "orvek/XMLParser.h"

namespace Vant {

namespace {
// Gets the warnings for rows or cols that were mended while parsing.
orvek::LogChannel res_warn("vant.resources", orvek::log_warning_flag);

bool Has(const XMLElement& e, const char* name) { return e.mAttributes.count(name) != 0; }

// Absent and empty attributes both give "", so the checks for path and id treat them alike.
std::string Attr(const XMLElement& e, const char* name) {
    const auto it = e.mAttributes.find(name);
    return it == e.mAttributes.end() ? std::string() : it->second;
}

// Each of these casts without checking, so it must only be given records from its own map.
bool ImageLoaded(const ResourceManager::BaseRes* r) {
    return static_cast<const ResourceManager::ImageRes*>(r)->image.GetImage() != nullptr;
}
bool SoundLoaded(const ResourceManager::BaseRes* r) {
    return static_cast<const ResourceManager::SoundRes*>(r)->soundId != -1;
}
bool FontLoaded(const ResourceManager::BaseRes* r) {
    return static_cast<const ResourceManager::FontRes*>(r)->font != nullptr;
}

// Drops one trailing "\" or "/".
std::string WithoutTrailingSlash(const std::string& s) {
    if (!s.empty() && (s.back() == '\\' || s.back() == '/')) return s.substr(0, s.size() - 1);
    return s;
}
}  // namespace

// ASCII case-insensitive ordering; at an equal prefix the shorter string sorts first, so "Menu"
// equals "MENU" and "abc" comes before "ABCD". This lets IsGroupLoaded("menu") find a group loaded
// as "Menu".
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(orvek::ascii_upper(a[i]));
        const int cb = static_cast<unsigned char>(orvek::ascii_upper(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

ResourceManager::ResourceManager(ResourceHost* app) : mApp(app) {
    // Cursors start at the end, so LoadNext* called before BeginGroupLoad finds nothing.
    mCurImageItr = mImageMap.end();
    mCurSoundItr = mSoundMap.end();
    mCurFontItr = mFontMap.end();
}

ResourceManager::~ResourceManager() {
    for (ResMap* map : {&mImageMap, &mSoundMap, &mFontMap}) {
        for (auto& [id, res] : *map) {
            // ReleaseLoaded nulls what it frees, so a FontRes destructor that calls it again
            // deletes nothing twice.
            res->ReleaseLoaded();
            delete res;
        }
        map->clear();
    }
}

bool ResourceManager::RecordError(const std::string& message) {
    // Only the first failure is kept; later messages are dropped until LoadGroup clears the state.
    // The return is always false, so callers can return it directly.
    if (mHasFailed) return false;
    mHasFailed = true;
    mError = message;
    if (mXMLParser) {
        if (mXMLParser->GetCurrentLineNum() > 0) mError += " on Line " + std::to_string(mXMLParser->GetCurrentLineNum());
        if (!mXMLParser->GetFileName().empty()) mError += " in File '" + mXMLParser->GetFileName() + "'";
    }
    return false;
}

bool ResourceManager::RecordImageError(const std::string& path) {
    std::string why = ImageLib::WhyUnread(path);
    // An empty reason means no file was read, so a not-found text is used instead.
    if (why.empty()) why = ImageLib::NotFound(path);
    // The file named once, where it is the one asked for.
    if (why.rfind(path + " is ", 0) == 0) why.erase(0, path.size() + 4);
    return RecordError("Failed to load image: " + path + " (" + why + ")");
}

// ---- manifest ----

bool ResourceManager::LoadManifest(const std::string& fileName) {
    XMLParser parser;
    // The parser is local, so mXMLParser is cleared before returning; a later RecordError must not
    // reach a destroyed parser.
    mXMLParser = &parser;
    if (!parser.OpenFile(fileName)) {
        RecordError("Resource file not found: " + fileName);
    } else {
        ParseResourcesFile();
    }
    // Parser errors are recorded as well, but they only show when nothing failed before them.
    if (parser.HasFailed()) RecordError(parser.GetErrorText());
    mXMLParser = nullptr;
    return !mHasFailed;
}

bool ResourceManager::ParseResourcesFile() {
    XMLElement e;
    bool found = false;
    // Skips everything before the first start tag, which must be ResourceManifest. On a wrong root
    // the error is recorded but parsing goes on.
    while (!mXMLParser->HasFailed()) {
        if (!mXMLParser->NextElement(&e)) break;
        if (e.mType == XMLElement::TYPE_START) {
            found = e.mValue == "ResourceManifest";
            break;
        }
    }
    if (mXMLParser->HasFailed() && !mXMLParser->GetErrorText().empty()) RecordError(mXMLParser->GetErrorText());
    if (!found) RecordError("Expecting ResourceManifest tag");

    // Each child is a Resources section whose id becomes the group of every record parsed inside
    // it; a self-closed element is rejected, and end tags end nothing here.
    while (!mXMLParser->HasFailed()) {
        if (!mXMLParser->NextElement(&e)) break;
        if (e.mType == XMLElement::TYPE_START) {
            if (e.mValue != "Resources") return RecordError("Invalid Section '" + e.mValue + "'");
            mCurResGroup = Attr(e, "id");
            if (mCurResGroup.empty()) return RecordError("No id specified.");
            if (!ParseResources()) return false;
        } else if (e.mType == XMLElement::TYPE_ELEMENT) {
            return RecordError("Element Not Expected '" + e.mValue + "'");
        }
    }
    return !mHasFailed;
}

bool ResourceManager::ParseResources() {
    XMLElement e;
    for (;;) {
        // Running out of input before the section's end tag fails without recording an error of
        // its own.
        if (!mXMLParser->NextElement(&e)) return false;
        if (e.mType == XMLElement::TYPE_START) {
            bool ok;
            if (e.mValue == "Image")
                ok = ParseImageResource(e);
            else if (e.mValue == "Sound")
                ok = ParseSoundResource(e);
            else if (e.mValue == "Font")
                ok = ParseFontResource(e);
            else if (e.mValue == "SetDefaults")
                ok = ParseSetDefaults(e);
            else
                return RecordError("Invalid Section '" + e.mValue + "'");
            if (!ok) return false;
            // Each resource tag must be followed at once by its end tag, so a resource element may
            // not have children.
            XMLElement end;
            if (!mXMLParser->NextElement(&end)) return false;
            if (end.mType != XMLElement::TYPE_END) return RecordError("Unexpected element found.");
        } else if (e.mType == XMLElement::TYPE_ELEMENT) {
            return RecordError("Element Not Expected '" + e.mValue + "'");
        } else if (e.mType == XMLElement::TYPE_END) {
            return true;
        }
    }
}

bool ResourceManager::ParseSetDefaults(const XMLElement& e) {
    // The default path always ends in exactly one "/" ("gfx\" and "gfx" both give "gfx/"), while
    // the id prefix loses its trailing slash. Both persist across sections until the next
    // SetDefaults.
    if (Has(e, "path")) mDefaultPath = WithoutTrailingSlash(Attr(e, "path")) + "/";
    if (Has(e, "idprefix")) mDefaultIdPrefix = WithoutTrailingSlash(Attr(e, "idprefix"));
    return true;
}

// Takes ownership of res and deletes it on each failure. Example: with defaults path "gfx" and
// idprefix "IMG_", path="a.png" and id="A" give path "gfx/a.png" and id "IMG_A".
bool ResourceManager::ParseCommonResource(const XMLElement& e, BaseRes* res, ResMap& map, std::string* idOut) {
    const std::string path = Attr(e, "path");
    if (path.empty()) {
        delete res;
        return RecordError("No path specified.");
    }
    res->attributes = e.mAttributes;
    res->fromProgram = false;
    // Paths starting with "!" are kept without the default path; "!program" marks a record that
    // group loads skip.
    if (path[0] == '!') {
        res->path = path;
        if (path == "!program") res->fromProgram = true;
    } else {
        res->path = mDefaultPath + path;
    }
    std::string id;
    if (Has(e, "id"))
        id = mDefaultIdPrefix + Attr(e, "id");
    else
        id = mDefaultIdPrefix + GetFileName(res->path, true);
    res->group = mCurResGroup;
    if (idOut) *idOut = id;
    // A duplicate id is an error; ids are compared case-sensitively, by the map's own ordering.
    if (!map.emplace(id, res).second) {
        delete res;
        return RecordError("Resource already defined.");
    }
    return true;
}

bool ResourceManager::ParseImageResource(const XMLElement& e) {
    auto* res = new ImageRes;
    std::string id;
    if (!ParseCommonResource(e, res, mImageMap, &id)) return false;

    res->palletize = !Has(e, "nopal");
    res->a4r4g4b4 = Has(e, "a4r4g4b4");
    res->ddSurface = Has(e, "ddsurface");
    res->purgeBits = Has(e, "nobits");
    // A null host counts as not accelerated.
    const bool accelerated = mApp && mApp->Is3DAccelerated();
    // nobits3d and nobits2d only act when nobits is absent and the display mode matches.
    if (!Has(e, "nobits") && Has(e, "nobits3d") && accelerated) res->purgeBits = true;
    if (!Has(e, "nobits") && Has(e, "nobits2d") && !accelerated) res->purgeBits = true;
    res->a8r8g8b8 = Has(e, "a8r8g8b8");
    res->minSubdivide = Has(e, "minsubdivide");
    res->useAlpha = !Has(e, "noalpha");
    if (Has(e, "alphaimage")) res->alphaImage = mDefaultPath + Attr(e, "alphaimage");
    if (Has(e, "alphacolor")) {
        unsigned v = 0;
        // Read as hex, e.g. "FF00FF"; an unreadable value keeps the default 0xFFFFFF.
        if (std::sscanf(Attr(e, "alphacolor").c_str(), "%x", &v) == 1) res->alphaColor = v;
    }
    if (Has(e, "variant")) res->variant = Attr(e, "variant");
    if (Has(e, "alphagrid")) res->alphaGrid = mDefaultPath + Attr(e, "alphagrid");
    // A grid of no rows or columns would divide by zero when cels are cut.
    for (auto [name, field] : {std::pair<const char*, int*>{"rows", &res->rows}, {"cols", &res->cols}}) {
        if (!Has(e, name)) continue;
        *field = std::atoi(Attr(e, name).c_str());
        // For example, rows="0" becomes 1, is logged, and is kept in mWarnings.
        if (*field < 1) {
            res_warn << "\"" << name << "\" of " << id << " is " << *field << ", taken as 1" << std::endl;
            mWarnings.push_back(std::string("\"") + name + "\" of " + id + " taken as 1");
            *field = 1;
        }
    }

    ImageAnimation& anim = res->animation;
    if (Has(e, "anim")) {
        // Animation names are matched without regard to case. An unknown name fails, although the
        // record is already in the map.
        const std::string a = ToLowerCopy(Attr(e, "anim"));
        if (a == "none")
            anim.type = ImageAnimation::None;
        else if (a == "once")
            anim.type = ImageAnimation::Once;
        else if (a == "loop")
            anim.type = ImageAnimation::Loop;
        else if (a == "pingpong")
            anim.type = ImageAnimation::PingPong;
        else
            return RecordError("Invalid animation type.");
    }
    // Delays and the frame map are read only for an animated image.
    if (anim.type != ImageAnimation::None) {
        int beginDelay = 0, endDelay = 0;
        if (Has(e, "framedelay")) anim.frameDelay = std::atoi(Attr(e, "framedelay").c_str());
        if (Has(e, "begindelay")) beginDelay = std::atoi(Attr(e, "begindelay").c_str());
        if (Has(e, "enddelay")) endDelay = std::atoi(Attr(e, "enddelay").c_str());
        if (Has(e, "perframedelay")) ParseIntList(Attr(e, "perframedelay"), &anim.perFrameDelay);
        if (Has(e, "framemap")) ParseIntList(Attr(e, "framemap"), &anim.frameMap);
        // A frame outside the cel grid would later cut outside the image.
        const int cels = res->rows * res->cols;
        // With rows=2 and cols=3 there are 6 cels, so frames 0 to 5 are allowed.
        for (int f : anim.frameMap)
            if (f < 0 || f >= cels)
                return RecordError("Frame " + std::to_string(f) + " in \"framemap\" of " + id + " is outside its " +
                                   std::to_string(cels) + " cels");
        // Compute is given the larger of rows and cols, e.g. 4 for a 1x4 strip.
        anim.Compute(std::max(res->rows, res->cols), beginDelay, endDelay);
    }
    return true;
}

bool ResourceManager::ParseSoundResource(const XMLElement& e) {
    auto* res = new SoundRes;
    if (!ParseCommonResource(e, res, mSoundMap, nullptr)) return false;
    // -1 for soundId means not loaded, -1 for volume means leave the base volume alone, and 0 for
    // pan means leave the pan alone. Unreadable attributes keep these values.
    res->soundId = -1;
    res->volume = -1.0;
    res->pan = 0;
    if (Has(e, "volume")) {
        double v;
        if (std::sscanf(Attr(e, "volume").c_str(), "%lf", &v) == 1) res->volume = v;
    }
    if (Has(e, "pan")) {
        int p;
        if (std::sscanf(Attr(e, "pan").c_str(), "%d", &p) == 1) res->pan = p;
    }
    return true;
}

bool ResourceManager::ParseFontResource(const XMLElement& e) {
    auto* res = new FontRes;
    if (!ParseCommonResource(e, res, mFontMap, nullptr)) return false;
    // Without an "image" attribute, imagePath stays empty and LoadFont uses the path alone.
    res->imagePath = Attr(e, "image");
    res->tags = Attr(e, "tags");
    return true;
}

// ---- loading ----

void ResourceManager::UnloadFromMap(ResMap& map, const std::string& group) {
    // An empty group releases every record of the map.
    for (auto& [id, res] : map)
        if (group.empty() || res->group == group) res->ReleaseLoaded();
}

void ResourceManager::UnloadGroup(const std::string& group) {
    UnloadFromMap(mImageMap, group);
    UnloadFromMap(mSoundMap, group);
    UnloadFromMap(mFontMap, group);
    // The set ignores case, so "menu" also removes "Menu".
    mLoadedGroups.erase(group);
}

void ResourceManager::BeginGroupLoad(const std::string& group) {
    // An empty group name makes NextToLoad accept records of every group.
    mCurResGroup = group;
    mCurImageItr = mImageMap.begin();
    mCurSoundItr = mSoundMap.begin();
    mCurFontItr = mFontMap.begin();
}

ResourceManager::BaseRes* ResourceManager::NextToLoad(ResMap& map, ResMap::iterator& cursor,
                                                      bool (*loaded)(const BaseRes*)) {
    while (cursor != map.end()) {
        BaseRes* res = cursor->second;
        // The cursor moves on before returning, so the next call resumes after this record even
        // when its load fails.
        ++cursor;
        if (!mCurResGroup.empty() && res->group != mCurResGroup) continue;
        if (res->fromProgram || loaded(res)) continue;
        return res;
    }
    return nullptr;
}

bool ResourceManager::LoadNextImage() {
    // False both when none are left and on failure; mHasFailed tells the two apart.
    if (mHasFailed) return false;
    BaseRes* res = NextToLoad(mImageMap, mCurImageItr, ImageLoaded);
    return res && LoadImage(static_cast<ImageRes*>(res));
}

bool ResourceManager::LoadNextSound() {
    if (mHasFailed) return false;
    auto* res = static_cast<SoundRes*>(NextToLoad(mSoundMap, mCurSoundItr, SoundLoaded));
    return res && LoadSoundRes(res);
}

bool ResourceManager::LoadSoundRes(SoundRes* res) {
    // The sound manager allocates the id, so ids never clash with sounds it
    // loads for others, and a path loaded again gets its old id back.
    SoundManager* sm = mApp ? mApp->GetSoundManager() : nullptr;
    const int id = sm ? sm->LoadSound(res->path) : -1;
    if (id < 0) return RecordError("Failed to load sound: " + res->path);
    // sm is non-null here, because a null manager gave id -1 above.
    if (res->volume >= 0.0) sm->SetBaseVolume(static_cast<unsigned>(id), res->volume);
    if (res->pan != 0) sm->SetBasePan(static_cast<unsigned>(id), res->pan);
    res->soundId = id;
    return true;
}

bool ResourceManager::LoadNextFont() {
    if (mHasFailed) return false;
    BaseRes* res = NextToLoad(mFontMap, mCurFontItr, FontLoaded);
    return res && LoadFont(static_cast<FontRes*>(res));
}

bool ResourceManager::LoadNextInGroup() {
    // All images come first, then sounds, then fonts. A failure makes each later LoadNext* return
    // false at once, which ends LoadGroup's loop.
    if (LoadNextImage()) return true;
    if (LoadNextSound()) return true;
    return LoadNextFont();
}

bool ResourceManager::LoadGroup(const std::string& group) {
    // The reset makes ErrorText the first failure of this load. Records loaded before a failure
    // stay loaded, but the group is not marked as loaded.
    mError.clear();
    mHasFailed = false;
    BeginGroupLoad(group);
    while (LoadNextInGroup()) {
    }
    if (mHasFailed) return false;
    mLoadedGroups.insert(group);
    return true;
}

// The low 8 bits of each pixel of a same-sized image become the alpha, and the colour is kept:
// pixel 0x80123456 with alpha pixel 0x000000C0 becomes 0xC0123456.
bool ResourceManager::ApplyAlphaImage(ImageRes* res, Image* image) {
    const auto alpha = ImageLib::GetImage(res->alphaImage, true);
    if (!alpha) return RecordImageError(res->alphaImage);
    auto* mem = AsMemoryImage(image);
    if (!mem || alpha->width != image->width || alpha->height != image->height)
        return RecordError("AlphaImage size mismatch between " + res->path + " and " + res->alphaImage);
    uint32_t* bits = mem->GetBits();
    const std::size_t n = static_cast<std::size_t>(image->width) * image->height;
    for (std::size_t i = 0; i < n; ++i) bits[i] = (bits[i] & 0x00FFFFFFu) | ((alpha->bits[i] & 0xFFu) << 24);
    mem->BitsChanged();
    return true;
}

// One cel-sized grid gives the alpha of every cel. For a 128x64 image with cols=4 and rows=2, each
// cel and the grid are 32x32, and pixel (x, y) of cel (r, c) is bits[(r*32+y)*128 + c*32 + x].
bool ResourceManager::ApplyAlphaGrid(ImageRes* res, Image* image) {
    const auto grid = ImageLib::GetImage(res->alphaGrid, true);
    if (!grid) return RecordImageError(res->alphaGrid);
    auto* mem = AsMemoryImage(image);
    const int cols = std::max(1, res->cols), rows = std::max(1, res->rows);
    const int celW = image->width / cols, celH = image->height / rows;
    if (!mem || grid->width != celW || grid->height != celH)
        return RecordError("GridAlphaImage size mismatch between " + res->path + " and " + res->alphaGrid);
    uint32_t* bits = mem->GetBits();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < celH; ++y)
                for (int x = 0; x < celW; ++x) {
                    uint32_t& p = bits[static_cast<std::size_t>(r * celH + y) * image->width + c * celW + x];
                    p = (p & 0x00FFFFFFu) | ((grid->bits[static_cast<std::size_t>(y) * celW + x] & 0xFFu) << 24);
                }
    mem->BitsChanged();
    return true;
}

bool ResourceManager::LoadImage(ImageRes* res) {
    bool isNew = false;
    // The alpha-only colour applies to this open only and is put back to its default afterwards,
    // so other loads do not see it.
    ImageLib::SetAlphaOnlyColor(res->alphaColor);
    // A palette form wanted comes from the reader: no words decoded first.
    SharedImageRef ref = mApp->OpenSharedImage(res->path, res->variant, &isNew, res->palletize);
    ImageLib::SetAlphaOnlyColor(0xFFFFFF);
    Image* image = ref.GetImage();
    if (!image) return RecordImageError(res->path);
    // Alpha images and grids are applied only when the shared image was newly opened, so an image
    // already shared is not processed twice.
    if (isNew) {
        if (!res->alphaImage.empty() && !ApplyAlphaImage(res, image)) return false;
        if (!res->alphaGrid.empty() && !ApplyAlphaGrid(res, image)) return false;
    }
    auto* mem = AsMemoryImage(image);
    if (mem) mem->CommitBits();
    res->image = ref;
    auto* dd = AsSurfaceImage(image);
    if (mem) {
        mem->purgeBits = res->purgeBits;
        if (res->ddSurface) {
            mem->CommitBits();
            // A ddsurface image without alpha asks for a surface and has its bits purged, whatever
            // nobits said.
            if (!mem->hasAlpha) {
                if (dd) dd->wantDDSurface = true;
                mem->purgeBits = true;
            }
        }
        if (res->palletize) {
            // With a surface already present, palettizing is requested instead of done now.
            if (dd && dd->HasSurface())
                mem->wantPalletize = true;
            else
                mem->Palletize();
        }
        if (res->a4r4g4b4) mem->d3dFlags |= 4;
        if (res->a8r8g8b8) mem->d3dFlags |= 8;
        if (res->minSubdivide) mem->d3dFlags |= 1;
    }
    if (res->animation.type != ImageAnimation::None) image->animation = std::make_unique<ImageAnimation>(res->animation);
    image->numRows = res->rows;
    image->numCols = res->cols;
    // Purging comes last, after every step that reads the bits.
    if (mem && mem->purgeBits) mem->PurgeBits();
    return true;
}

// ---- a group loaded a piece at a time ----

namespace {
// The manager's error state swapped for the pending load's while it lives.
struct SwappedErrors {
    // Swapping in the constructor and again in the destructor restores both pairs on any exit, so
    // the loads inside read and record the pending state while the manager's own comes back
    // afterwards.
    SwappedErrors(std::string& e1, bool& f1, std::string& e2, bool& f2) : e1(e1), f1(f1), e2(e2), f2(f2) {
        std::swap(e1, e2);
        std::swap(f1, f2);
    }
    ~SwappedErrors() {
        std::swap(e1, e2);
        std::swap(f1, f2);
    }
    std::string& e1;
    bool& f1;
    std::string& e2;
    bool& f2;
};

// Types are told apart by dynamic_cast; a record that is neither an image nor a sound is taken as
// a font.
bool RecordLoaded(const ResourceManager::BaseRes* r) {
    if (auto* i = dynamic_cast<const ResourceManager::ImageRes*>(r)) return ImageLoaded(i);
    if (auto* s = dynamic_cast<const ResourceManager::SoundRes*>(r)) return SoundLoaded(s);
    return FontLoaded(r);
}
}  // namespace

void ResourceManager::StartGroupLoad(const std::string& group) {
    // Drops any earlier pending state. Records are gathered as images, sounds and then fonts, each
    // map in id order, and those already loaded count at once, so progress starts above 0.
    mPending = PendingLoad();
    mPending.active = true;
    mPending.group = group;
    for (ResMap* map : {&mImageMap, &mSoundMap, &mFontMap})
        for (auto& [id, res] : *map)
            if ((group.empty() || res->group == group) && !res->fromProgram) mPending.records.push_back(res);
    for (BaseRes* res : mPending.records)
        if (RecordLoaded(res)) ++mPending.loaded;
}

bool ResourceManager::IsPendingRecord(const BaseRes* res) const {
    return mPending.active && !res->fromProgram && (mPending.group.empty() || res->group == mPending.group);
}

bool ResourceManager::LoadPendingRecord(BaseRes* res) {
    // Once the pending load has failed, every pending record is refused, lookups included. A
    // record already loaded succeeds without counting again.
    if (mPending.failed) return false;
    if (RecordLoaded(res)) return true;
    bool ok;
    {
        SwappedErrors swapped(mError, mHasFailed, mPending.error, mPending.failed);
        if (auto* image = dynamic_cast<ImageRes*>(res)) {
            ok = LoadImage(image);
        } else if (auto* sound = dynamic_cast<SoundRes*>(res)) {
            ok = LoadSoundRes(sound);
        } else {
            auto* font = static_cast<FontRes*>(res);
            // A font made from another needs that one first.
            if (font->path.compare(0, 5, "!ref:") == 0) {
                const auto it = mFontMap.find(font->path.substr(5));
                // The referenced font is loaded first only if it belongs to the pending group, is
                // not loaded yet and is not this record; it is counted here because it is loaded
                // outside its turn.
                if (it != mFontMap.end() && IsPendingRecord(it->second) && !FontLoaded(it->second) &&
                    it->second != res && LoadFont(static_cast<FontRes*>(it->second)))
                    ++mPending.loaded;
            }
            // If that referenced load failed, mHasFailed (here the pending flag) is set and this
            // font is not tried.
            ok = !mHasFailed && LoadFont(font);
        }
        ok = ok && !mHasFailed;
    }
    // next does not move here; records loaded by lookups are skipped later because RecordLoaded is
    // already true for them.
    if (ok) ++mPending.loaded;
    return ok;
}

// An empty stop loads everything left in one call. Outside a pending load this does nothing and
// succeeds.
bool ResourceManager::ContinueGroupLoad(const std::function<bool()>& stop) {
    if (!mPending.active) return true;
    // At least one record a call, so every call moves on.
    while (!mPending.failed && mPending.next < mPending.records.size()) {
        if (!LoadPendingRecord(mPending.records[mPending.next])) return false;
        ++mPending.next;
        if (stop && stop()) break;
    }
    if (mPending.failed) return false;
    // Records loaded on first use may have finished the group already.
    while (mPending.next < mPending.records.size() && RecordLoaded(mPending.records[mPending.next])) ++mPending.next;
    if (mPending.next < mPending.records.size()) return true;
    mPending.active = false;
    // Only a load that finished without failing marks the group as loaded.
    mLoadedGroups.insert(mPending.group);
    return true;
}

bool ResourceManager::ContinueGroupLoadFor(double budgetMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    // The first record's cost is measured from start. Example: with a 16 ms budget, 12 ms spent
    // and a last record of 5 ms, 17 > 16, so the load stops.
    return ContinueGroupLoad([&] {
        const Clock::time_point now = Clock::now();
        const double spent = std::chrono::duration<double, std::milli>(now - start).count();
        const double record = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        return spent + record > budgetMs;
    });
}

double ResourceManager::GroupLoadProgress() const {
    if (!mPending.active || mPending.records.empty()) return 1.0;
    // For example, 3 of 12 records loaded gives 0.25; the min keeps it at most 1.
    return std::min(1.0, static_cast<double>(mPending.loaded) / static_cast<double>(mPending.records.size()));
}

// ---- lookups ----

SharedImageRef ResourceManager::GetImage(const std::string& id) {
    const auto it = mImageMap.find(id);
    if (it == mImageMap.end()) return SharedImageRef();
    // Loads a pending record on demand; a failure goes to the pending error, and the result is
    // then empty.
    if (!ImageLoaded(it->second) && IsPendingRecord(it->second)) LoadPendingRecord(it->second);
    return static_cast<ImageRes*>(it->second)->image;
}

SharedImageRef ResourceManager::RequireImage(const std::string& id) {
    const auto it = mImageMap.find(id);
    // A failed on-demand load throws the pending error and leaves the manager's error alone.
    if (it != mImageMap.end() && !ImageLoaded(it->second) && IsPendingRecord(it->second) &&
        !LoadPendingRecord(it->second))
        throw ResourceManagerException(mPending.error);
    if (it != mImageMap.end() && ImageLoaded(it->second)) return static_cast<ImageRes*>(it->second)->image;
    RecordError("Image resource not found: " + id);
    // mError is the first failure kept, which can be an earlier one than this lookup's.
    throw ResourceManagerException(mError);
}

int ResourceManager::RequireSound(const std::string& id) {
    const auto it = mSoundMap.find(id);
    // Works the same way as RequireImage, for sound ids.
    if (it != mSoundMap.end() && !SoundLoaded(it->second) && IsPendingRecord(it->second) &&
        !LoadPendingRecord(it->second))
        throw ResourceManagerException(mPending.error);
    if (it != mSoundMap.end() && SoundLoaded(it->second)) return static_cast<SoundRes*>(it->second)->soundId;
    RecordError("Sound resource not found: " + id);
    throw ResourceManagerException(mError);
}

Font* ResourceManager::RequireFont(const std::string& id) {
    const auto it = mFontMap.find(id);
    // Works the same way as RequireImage; a "!ref:" font also loads its pending source first.
    if (it != mFontMap.end() && !FontLoaded(it->second) && IsPendingRecord(it->second) &&
        !LoadPendingRecord(it->second))
        throw ResourceManagerException(mPending.error);
    if (it != mFontMap.end() && FontLoaded(it->second)) return static_cast<FontRes*>(it->second)->font;
    RecordError("Font resource not found: " + id);
    throw ResourceManagerException(mError);
}

}  // namespace Vant
