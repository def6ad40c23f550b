#pragma once
// The application's display: the surfaces' display on the host's display
// service, fed the application's size, depth and presenting settings; and
// the cursors' pictures as the desktop draws them.
#include <cstdint>
#include <vector>

#include "framework/app/shell/AppInterfaces.h"
#include "framework/graphics/display/DDInterface.h"

namespace Vant {

// A cursor's picture as the desktop is given it in place of the software
// cursor: the image's pixels as the software cursor draws them
// (0xAARRGGBB), scaled as the shown picture is, and the hot spot that puts
// it where the software cursor stands, centred on the pointer in a cell of
// cellWidth x cellHeight.
struct CursorPicture {
    std::vector<std::uint32_t> argb;
    int width = 0, height = 0, hotX = 0, hotY = 0;
};
// False for an image with no pixels to draw.
bool MakeCursorPicture(Image* image, int cellWidth, int cellHeight, double scale, CursorPicture* out);

class SurfaceDisplay : public DisplayInterface {
public:
    SurfaceDisplay(VantAppBase* app, plat::DisplayDevice& device);
    ~SurfaceDisplay() override;

    int Init(plat::WindowHandle window, bool windowed) override;
    bool Redraw() override;
    bool Is3D() const override { return dd_.Is3D(); }
    void Set3D(bool on) override { dd_.Set3D(on); }
    int RefreshRate() const override { return dd_.RefreshRate(); }
    void SetVideoOnlyDraw(bool on) override { dd_.SetVideoMemoryDraw(on); }
    std::string ErrorText() const override { return dd_.ErrorText(); }
    DDInterface* GetDDInterface() override { return &dd_; }
    void Cleanup() override { dd_.Cleanup(); }

private:
    VantAppBase* app_;
    DDInterface dd_;
};

}  // namespace Vant
