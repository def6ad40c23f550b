#pragma once
// What the resource manager needs of the application that owns it: its
// images (opened, shared, or made ready for drawing), its sound manager,
// and whether the display draws in 3D. The application implements it; the
// resource manager never includes the shell.
#include <string>

#include "framework/graphics/image/Image.h"

namespace Vant {

class DDImage;
class GraphicsApp;
class SoundManager;

class ResourceHost {
public:
    virtual bool Is3DAccelerated() const = 0;
    // With palette, an image of at most 256 colours is read straight into
    // the palette form (where the reader can).
    virtual SharedImageRef OpenSharedImage(const std::string& file, const std::string& variant, bool* isNew,
                                           bool palette = false) = 0;
    virtual DDImage* GetImage(const std::string& file, bool commitBits = true, bool palette = false) = 0;
    // Null while the application has none.
    virtual SoundManager* GetSoundManager() = 0;
    // The same application, as the image fonts know it.
    virtual GraphicsApp* AsGraphicsApp() = 0;

protected:
    ~ResourceHost() = default;
};

}  // namespace Vant
