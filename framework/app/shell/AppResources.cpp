// The application's image files and shared images.
#include "framework/app/common/Common.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/display/DDImage.h"

namespace Vant {

// Looks up or adds the map entry keyed by the upper-cased file and variant, so "a.png" and "A.PNG"
// share one image. Only the caller whose lookup created the entry loads the image, and isNew tells
// the caller whether it was that one. A file name starting with '!' gets an empty DDImage on the
// display's surfaces instead of a file read.
SharedImageRef VantAppBase::OpenSharedImage(const std::string& file, const std::string& variant, bool* isNew,
                                            bool palette) {
    SharedImageRef ref;
    SharedImage* shared;
    bool created;
    {
        ScopedLock lock(mCritSect);
        // try_emplace leaves an existing entry untouched, and inserted is true only for the first
        // caller with this key.
        auto [it, inserted] = mSharedImageMap.try_emplace({ToUpperCopy(file), ToUpperCopy(variant)});
        shared = &it->second;
        created = inserted;
        ref = shared;
    }
    if (created) {
        // Opened outside the lock: reading a file may take a while.
        if (file.empty() || file[0] != '!') {
            shared->image.reset(GetImage(file, false, palette));
        } else {
            shared->image = std::make_unique<DDImage>(GetDDInterface());
        }
    }
    if (isNew) *isNew = created;
    return ref;
}

// Runs only when mCleanupSharedImages is set, and removes just the entries whose refCount is 0
// under the lock. Clearing the flag makes later calls do nothing until something sets it again.
void VantAppBase::CleanSharedImages() {
    ScopedLock lock(mCritSect);
    if (!mCleanupSharedImages) return;
    for (auto it = mSharedImageMap.begin(); it != mSharedImageMap.end();) {
        if (it->second.refCount == 0)
            it = mSharedImageMap.erase(it);
        else
            ++it;
    }
    mCleanupSharedImages = false;
}

}  // namespace Vant
