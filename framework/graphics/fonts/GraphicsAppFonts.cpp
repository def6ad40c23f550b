/*
 * Default bodies for the font and 3D hooks of GraphicsApp: no shared images, silent pop-ups, no 3D
 * data, and duplication into a new memory image, which the caller must delete.
 */
#include "framework/graphics/image/GraphicsApp.h"
#include "framework/graphics/image/MemoryImage.h"

namespace Vant {

SharedImageRef GraphicsApp::OpenSharedImage(const std::string&, const std::string&, bool* isNew) {
    if (isNew) *isNew = false;
    return SharedImageRef();
}

MemoryImage* GraphicsApp::DuplicateImage(Image* image) {
    auto* copy = new MemoryImage(this);
    // With no source the new image is returned unsized rather than null.
    if (!image) return copy;
    // Only a memory image exposes bits to copy; any other kind is blitted in white, normal mode,
    // into a copy created at its size.
    if (auto* mem = dynamic_cast<MemoryImage*>(image)) {
        copy->SetBits(mem->GetBits(), image->width, image->height);
    } else {
        copy->Create(image->width, image->height);
        copy->Blit(image, 0, 0, Rect(0, 0, image->width, image->height), Color::White, DrawModeNormal);
    }
    copy->numRows = image->numRows;
    copy->numCols = image->numCols;
    return copy;
}

void GraphicsApp::Popup(const std::string&) {}

void GraphicsApp::Remove3DData(MemoryImage*) {}

bool GraphicsApp::ReadBack3DData(MemoryImage*) { return false; }

}  // namespace Vant
