/*
 * Implements the shared parts of the abstract image and the counted handle that shares images. The
 * cel helpers divide the image's size by its grid, DrawRect and FillScanLines are built from
 * FillRect calls, and the other primitives in this base draw nothing or return false.
 * SharedImageRef counts its holders in the application's SharedImage record. When that count falls
 * to 0 it only tells the application, reached through the pointer given to SetGraphicsApp, that
 * its image set is dirty. An unshared image is held through a shared_ptr instead.
 */
#include "framework/graphics/image/Image.h"

#include "framework/graphics/image/GraphicsApp.h"

namespace Vant {

namespace {
// Process-wide application pointer; it stays null until SetGraphicsApp is called, so Release must
// check it.
GraphicsApp* gApp = nullptr;
}

GraphicsApp* GetGraphicsApp() { return gApp; }
void SetGraphicsApp(GraphicsApp* app) { gApp = app; }

// Copies size and grid and gives the copy its own ImageAnimation rather than sharing the
// original's.
Image::Image(const Image& other)
    : width(other.width), height(other.height), numRows(other.numRows), numCols(other.numCols),
      animation(other.animation ? std::make_unique<ImageAnimation>(*other.animation) : nullptr) {}

Image::~Image() = default;

// With a grid of 0 or fewer columns the whole width is one cel; for example width 64 with 4
// columns gives cels 16 wide.
int Image::GetCelWidth() const { return numCols > 0 ? width / numCols : width; }
int Image::GetCelHeight() const { return numRows > 0 ? height / numRows : height; }

// Cels run left to right, then top to bottom: with 4 columns of 16 by 16, cel 5 is at column 1,
// row 1, giving Rect(16, 16, 16, 16).
Rect Image::GetCelRect(int cel) const {
    const int cols = numCols > 0 ? numCols : 1;
    const int w = GetCelWidth(), h = GetCelHeight();
    return Rect((cel % cols) * w, (cel / cols) * h, w, h);
}

bool Image::FillPolygon3D(const int*, int, const Rect*, const Color&, int, int, int, bool) { return false; }
void Image::FillRect(const Rect&, const Color&, int) {}

// Top and bottom edges are width + 1 long; the sides start one row down and are height - 1 tall,
// so no pixel is filled twice. For Rect(0, 0, 10, 5) the fills are (0,0,11,1), (0,5,11,1),
// (0,1,1,4) and (10,1,1,4).
void Image::DrawRect(const Rect& r, const Color& color, int drawMode) {
    FillRect(Rect(r.x, r.y, r.width + 1, 1), color, drawMode);
    FillRect(Rect(r.x, r.y + r.height, r.width + 1, 1), color, drawMode);
    FillRect(Rect(r.x, r.y + 1, 1, r.height - 1), color, drawMode);
    FillRect(Rect(r.x + r.width, r.y + 1, 1, r.height - 1), color, drawMode);
}

void Image::ClearRect(const Rect&) {}
void Image::DrawLine(double, double, double, double, const Color&, int) {}

// Each triple is read as y, x, width and becomes a one-row FillRect at (x, y).
void Image::FillScanLines(const int* spans, int spanCount, const Color& color, int drawMode) {
    for (int i = 0; i < spanCount; ++i)
        FillRect(Rect(spans[3 * i + 1], spans[3 * i], spans[3 * i + 2], 1), color, drawMode);
}

void Image::Blit(Image*, int, int, const Rect&, const Color&, int) {}
void Image::BlitF(Image*, float, float, const Rect&, const Rect&, const Color&, int) {}
void Image::BlitRotated(Image*, float, float, const Rect&, const Rect&, const Color&, int, double, float, float) {}
void Image::StretchBlit(Image*, const Rect&, const Rect&, const Rect&, const Color&, int, bool) {}
void Image::BlitMatrix(Image*, float, float, const Matrix3&, const Rect&, const Color&, int, const Rect&, bool) {}
void Image::BlitTrianglesTextured(Image*, const TriVertex (*)[3], int, const Rect&, const Color&, int, float, float,
                                  bool) {}
void Image::BlitMirror(Image*, int, int, const Rect&, const Color&, int) {}
void Image::StretchBlitMirror(Image*, const Rect&, const Rect&, const Rect&, const Color&, int, bool) {}
bool Image::DrawsThrough3D() const { return false; }

// ---------------------------------------------------------------------------

SharedImageRef::SharedImageRef(SharedImage* shared) : shared_(shared) {
    // The count goes up here and down only in Release, so each constructed handle pairs with
    // exactly one decrement.
    if (shared_) ++shared_->refCount;
}

SharedImageRef::SharedImageRef(const SharedImageRef& other)
    : shared_(other.shared_), unshared_(other.unshared_), ownsUnshared_(other.ownsUnshared_) {
    if (shared_) ++shared_->refCount;
}

// The unshared image's shared_ptr copy keeps an owned image alive for as long as any handle holds
// it.
SharedImageRef& SharedImageRef::operator=(const SharedImageRef& other) {
    if (this == &other) return *this;
    // Take the new references before letting go of the old ones: the two
    // may lead to the same record.
    SharedImage* shared = other.shared_;
    std::shared_ptr<Image> unshared = other.unshared_;
    const bool owns = other.ownsUnshared_;
    if (shared) ++shared->refCount;
    Release();
    shared_ = shared;
    unshared_ = std::move(unshared);
    ownsUnshared_ = owns;
    return *this;
}

// Raising the new count before Release keeps a record alive when it is assigned to the handle that
// already holds it.
SharedImageRef& SharedImageRef::operator=(SharedImage* shared) {
    if (shared) ++shared->refCount;
    Release();
    shared_ = shared;
    return *this;
}

SharedImageRef::~SharedImageRef() { Release(); }

// Reaching 0 frees nothing here; the application only learns that its image set changed.
void SharedImageRef::Release() {
    unshared_.reset();
    if (shared_) {
        if (--shared_->refCount == 0) {
            if (GraphicsApp* app = GetGraphicsApp()) app->SetImageSetDirty();
        }
        shared_ = nullptr;
    }
}

// Without ownership, the shared_ptr gets a deleter that does nothing, so copies can share the
// pointer while the caller keeps the image.
void SharedImageRef::AssignUnshared(Image* image, bool owns) {
    Release();
    ownsUnshared_ = owns;
    if (!image) return;
    if (owns)
        unshared_.reset(image);
    else
        unshared_ = std::shared_ptr<Image>(image, [](Image*) {});
}

// An unshared image takes precedence over the shared record.
Image* SharedImageRef::GetImage() const {
    if (unshared_) return unshared_.get();
    return shared_ ? shared_->image.get() : nullptr;
}

}  // namespace Vant
