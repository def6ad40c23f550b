/*
 * Draws and updates the spots declared in Spots.h. Each spot keeps a rectangle whose size survives
 * moves, and on_moved and on_resized fire only on real changes. TextSpot lays out its lines
 * lazily: set_text, set_font and a resize empty lines_, and lines(), fit_to_lines and do_draw
 * rebuild it. StringSpot renders its text once into a memory image and drops that image whenever
 * the text, font, colour or angle changes. AnimationSpot turns elapsed milliseconds into a cel of
 * its image on update, and draw_sized splits each axis of a picture into at most three spans.
 */
#include "ostrel/gui/Spots.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/image/Transform.h"
#include "orvek/Exception.h"

namespace orvek::ostrel {

namespace {

// The search resumes after the inserted text, so a replacement that contains from is not scanned
// again.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// lay_out keeps a line's trailing '\n', and measuring and drawing strip it here.
std::string without_breaks(std::string line) {
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    return line;
}

// Answers false when there is no application object yet.
bool drawing_in_3d() { return Vant::VantAppBase::gApp && Vant::VantAppBase::gApp->Is3DAccelerated(); }

}  // namespace

// The comparisons are done in double, and INT_MAX and INT_MIN are exact there; int() truncates
// toward zero, so -2.7 gives -2.
int saturate_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return int(value);
}

// Adding half and truncating rounds positive values half up: 0.0016 s gives 1.6 + 0.5 = 2.1, so 2
// ms. Small negatives truncate to 0.
int seconds_to_ms(double seconds) { return saturate_int(seconds * 1000.0 + 0.5); }

// ---------------------------------------------------------------- BasicSpot

BasicSpot::~BasicSpot() = default;
void BasicSpot::do_draw(Vant::Graphics&) {}
bool BasicSpot::do_update(float) { return false; }
void BasicSpot::on_moved() {}
void BasicSpot::on_resized() {}

// Right and bottom move by the same delta as left and top, so the size is kept; an unchanged
// position returns before on_moved.
void BasicSpot::set_position(Point p) {
    if (p.x == left_ && p.y == top_) return;
    right_ += p.x - left_;
    bottom_ += p.y - top_;
    left_ = p.x;
    top_ = p.y;
    on_moved();
}

// on_resized fires only on a real change, so a TextSpot keeps its laid-out lines when the size is
// set to what it already is.
void BasicSpot::set_size(int width, int height) {
    if (width == right_ - left_ && height == bottom_ - top_) return;
    right_ = left_ + width;
    bottom_ = top_ + height;
    on_resized();
}

// ---------------------------------------------------------------- TextSpot

void TextSpot::set_text(const std::string& text) {
    text_ = text;
    // A replacement never makes a new backslash, so one pass finds them all.
    replace_all(text_, "\\n", "\n");
    replace_all(text_, "\\t", "    ");
    // Emptying the lines makes the next lines(), fit or draw lay the text out again.
    lines_.clear();
}

void TextSpot::set_font(Vant::Font* font) {
    font_ = font;
    lines_.clear();
}

void TextSpot::set_color(int red, int green, int blue, int alpha) { color_ = Vant::Color(red, green, blue, alpha); }

const std::vector<std::string>& TextSpot::lines() {
    if (lines_.empty()) lay_out();
    return lines_;
}

// start is the index just before the current line (-1 at the beginning), and blank is the last
// blank in it. Trace of "ab cdef" with room for five glyphs: at 'e' the span "ab cde" overflows,
// so "ab" is cut at the blank and the line restarts at "cdef". The blank itself is dropped from
// both lines.
void TextSpot::lay_out() {
    lines_.clear();
    if (!font_) return;  // nothing to measure with
    const int width = size().width;
    const long n = long(text_.size());
    long start = -1, blank = -1;
    // Appends text[from, to] unless it is empty: a glyph wider than the
    // spot would otherwise leave an empty line in front of it.
    auto append = [&](long from, long to) {
        if (to >= from) lines_.push_back(text_.substr(std::size_t(from), std::size_t(to - from + 1)));
    };
    // The last "/" or "\\" in text[from, to], not the first character; -1
    // without one.
    auto last_separator = [&](long from, long to) {
        for (long k = to; k > from; --k)
            if (text_[std::size_t(k)] == '/' || text_[std::size_t(k)] == '\\') return k;
        return -1L;
    };
    for (long i = 0; i < n; ++i) {
        if (text_[std::size_t(i)] == ' ') blank = i;
        if (text_[std::size_t(i)] == '\n') {
            // The line keeps its '\n', since the range runs through i.
            append(start + 1, i);
            start = i;
            blank = -1;
        } else if (font_->StringWidth(text_.substr(std::size_t(start + 1), std::size_t(i - start))) > width) {
            // A word wider than the line: a path breaks after its last
            // separator that fits, so no name is cut; only a word without
            // one breaks where it overflows.
            if (blank != -1) {
                append(start + 1, blank - 1);
                start = blank;
            } else if (const long separator = last_separator(start + 1, i - 1);
                       separator != -1 &&
                       font_->StringWidth(text_.substr(std::size_t(separator + 1), std::size_t(i - separator))) <=
                           width) {
                append(start + 1, separator);
                start = separator;
            } else {
                append(start + 1, i - 1);
                // Character i begins the next line. If it alone is wider than the spot, the next
                // overflow appends an empty range, which append skips.
                start = i - 1;
            }
            blank = -1;
            // Overflow on the last character skips the final else-if below, so the rest is
            // appended here.
            if (i == n - 1) append(start + 1, n - 1);
        } else if (i == n - 1) {
            append(start + 1, i);
        }
    }
}

// When set_size changes the size, on_resized empties the lines, so they are laid out again at the
// new width before the next draw.
void TextSpot::fit_to_lines() {
    if (!font_) {
        set_size(0, 0);
        return;
    }
    if (lines_.empty()) lay_out();
    int widest = 0;
    for (const auto& line : lines_) widest = std::max(widest, font_->StringWidth(without_breaks(line)));
    set_size(widest, int(lines_.size()) * font_->GetHeight());
}

void TextSpot::do_draw(Vant::Graphics& g) {
    if (text_.empty() || !font_) return;
    if (lines_.empty()) lay_out();
    // y is a baseline: the first one sits the font's ascent below the top, and each further line
    // is one font height lower.
    int y = top() + font_->GetAscent();
    for (const auto& raw : lines_) {
        const std::string line = without_breaks(raw);
        int x = left();
        // Centring uses half the free width, which is negative when a line is wider than the spot.
        if (centered_) x += (size().width - font_->StringWidth(line)) / 2;
        g.SetFont(font_);
        g.SetColor(color_);
        g.DrawString(line, x, y);
        y += font_->GetHeight();
    }
}

// ---------------------------------------------------------------- StringSpot

StringSpot::StringSpot() = default;
StringSpot::~StringSpot() = default;

void StringSpot::measure() {
    if (font_) {
        cached_width_ = font_->StringWidth(text_) + 20;
        cached_height_ = font_->GetHeight();
    } else {
        cached_width_ = cached_height_ = 0;
    }
}

void StringSpot::drop_rendering() { rendering_.reset(); }

// Unchanged text keeps the rendering. A change re-measures and drops it, so the next draw renders
// anew.
void StringSpot::set_text(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    measure();
    drop_rendering();
}

void StringSpot::set_font(Vant::Font* font) {
    if (font == font_) return;
    font_ = font;
    measure();
    drop_rendering();
}

// Any colour call drops the rendering, even one with the same colour.
void StringSpot::set_color(int red, int green, int blue, int alpha) {
    color_ = Vant::Color(red, green, blue, alpha);
    drop_rendering();
}

void StringSpot::set_centered(bool centered) {
    if (centered) centered_ = true;
}

void StringSpot::do_draw(Vant::Graphics& g) {
    if (text_.empty() || !font_) return;
    // Each rendering is counted, so renderings() shows how often the text was drawn into an image.
    if (!rendering_) {
        auto image = std::make_unique<Vant::MemoryImage>();
        image->Create(cached_width_, cached_height_);
        Vant::Graphics pen(image.get());
        font_->DrawString(&pen, 10, font_->GetAscent(), text_, color_,
                          Vant::Rect(0, 0, cached_width_, cached_height_));
        rendering_ = std::move(image);
        ++renderings_;
    }
    // The rendering is cut at the spot's width: a 120-pixel rendering in a 100-wide spot shows 100
    // columns.
    const Vant::Rect src(0, 0, std::min(size().width, rendering_->width), rendering_->height);
    draw_rendering(g, rendering_.get(), src);
}

void StringSpot::draw_rendering(Vant::Graphics& g, Vant::Image* rendering, const Vant::Rect& src) {
    // When centred, left() is the middle, so the image starts half the spot's width to its left.
    g.DrawImage(rendering, centered_ ? left() - size().width / 2 : left(), top(), src);
}

void OrientedString::set_angle(float angle) {
    if (angle == angle_) return;
    angle_ = angle;
    measure();
    drop_rendering();
}

void OrientedString::draw_rendering(Vant::Graphics& g, Vant::Image* rendering, const Vant::Rect& src) {
    // The pivot is the middle of the clipped source, not of the whole rendering.
    g.DrawImageRotated(rendering, left(), top(), angle_, src.width / 2, src.height / 2, &src);
}

// ---------------------------------------------------------------- ImageSpot

Size ImageSpot::image_size() const {
    const Vant::Image* image = image_.GetImage();
    return image ? Size{image->width, image->height} : Size{};
}

void ImageSpot::do_draw(Vant::Graphics& g) {
    Vant::Image* image = image_.GetImage();
    if (!image) return;
    const Size s = size();
    if (scale_ == 1.0f) {
        // At scale 1 only the top-left part of the image, as large as the spot, is drawn.
        g.DrawImage(image, left(), top(), Vant::Rect(0, 0, s.width, s.height));
    } else {
        // Other scales pass the spot's size times the scale, rounded half up: 100 by 40 at 1.5
        // gives 150 by 60.
        g.DrawImage(image, left(), top(), saturate_int(s.width * double(scale_) + 0.5),
                    saturate_int(s.height * double(scale_) + 0.5));
    }
}

// ---------------------------------------------------------------- AnimationSpot

void AnimationSpot::set_image(const Vant::SharedImageRef& image) {
    // A new image restarts at the first cel, and without an image the cel size is 0.
    image_ = image;
    source_x_ = source_y_ = 0;
    const Vant::Image* i = image_.GetImage();
    cel_width_ = i ? i->GetCelWidth() : 0;
    cel_height_ = i ? i->GetCelHeight() : 0;
}

// Call after set_image, since the frame time is taken from the image held now: 2 s over 4 by 2
// cels gives 2000 / 8 = 250 ms.
void AnimationSpot::set_duration(float seconds) {
    duration_ = std::max(0, seconds_to_ms(seconds));  // a negative duration counts as none
    const Vant::Image* i = image_.GetImage();
    const double cels = i ? double(std::max(1, i->numCols)) * std::max(1, i->numRows) : 1.0;
    frame_time_ = saturate_int(duration_ / cels + 0.5);
    // A zero duration gives a frame time of 0. Falling back to 100 keeps the division in do_update
    // and current_frame defined.
    if (frame_time_ <= 0) frame_time_ = 100;
}

void AnimationSpot::set_time(float seconds) {
    elapsed_ = seconds_to_ms(seconds);
    // update(0) recomputes the cel for the new time, but only while the spot is playing and not
    // held.
    update(0);
}

void AnimationSpot::play() {
    if (!image_.GetImage()) return;
    playing_ = true;
    stopped_ = false;
    elapsed_ = 0;
}

// stopped_ separates a stop from a spot that never played, and do_draw relies on that difference.
void AnimationSpot::stop() {
    playing_ = false;
    stopped_ = true;
    elapsed_ = 0;
}

void AnimationSpot::set_exact_position(float x, float y) {
    const int ix = saturate_int(x), iy = saturate_int(y);
    // The move comes first because a real move clears the fractions in on_moved, and they are set
    // after it. For example, 10.75 gives 10 and 0.75, and -2.5 gives -2 and -0.5.
    set_position({ix, iy});
    fraction_x_ = std::isnan(x) ? 0 : x - float(ix);
    fraction_y_ = std::isnan(y) ? 0 : y - float(iy);
}

std::pair<float, float> AnimationSpot::exact_position() const {
    return {float(left()) + fraction_x_, float(top()) + fraction_y_};
}

// Position, elapsed time, play state, hold and visibility are not copied. The duration goes
// through seconds, so 250 ms comes back as 250 ms.
std::unique_ptr<AnimationSpot> AnimationSpot::clone() const {
    auto copy = std::make_unique<AnimationSpot>();
    copy->set_image(image_);
    copy->set_duration(float(duration_) / 1000.0f);
    copy->looped_ = looped_;
    copy->additive_ = additive_;
    copy->rotation_ = rotation_;
    copy->scale_ = scale_;
    copy->hide_when_stopped_ = hide_when_stopped_;
    copy->direction_ = direction_;
    return copy;
}

bool AnimationSpot::do_update(float seconds) {
    const Vant::Image* image = image_.GetImage();
    if (!image || !playing_ || held_) return false;
    // Sums are formed in long long, so elapsed plus step cannot overflow before it is compared.
    const long long step = seconds_to_ms(seconds);
    if (direction_ == kForward) {
        const long long next = elapsed_ + step;
        elapsed_ = saturate_int(double(next));
        // Passing the duration drops the excess: with a duration of 1000, elapsed 950 plus 100
        // gives 1050, which loops to 0 or stops. Stopping returns true because the spot's
        // visibility changes.
        if (next > duration_) {
            if (!looped_) {
                stop();
                return true;
            }
            elapsed_ = 0;
        }
    } else if (direction_ == kBackward) {
        const long long next = elapsed_ - step;
        elapsed_ = saturate_int(double(next));
        if (next < 0) {
            if (!looped_) {
                stop();
                return true;
            }
            elapsed_ = duration_;
        }
    } else {
        // Any direction value other than the two throws here.
        report_and_throw(ThrowLocation{__FILE__, static_cast<std::uint32_t>(__LINE__),
                                       "orvek::ostrel::AnimationSpot::update"},
                         Exception("NOT IMPLEMENTED"));
    }
    // Cels run row by row. With 4 by 2 cels at 250 ms, 1300 ms gives frame 5, which is row 1,
    // column 1. A frame past the last row, such as frame 8 at elapsed == duration, shows row 0.
    const int cols = std::max(1, image->numCols), rows = std::max(1, image->numRows);
    const int frame = elapsed_ / frame_time_;
    const int quotient = frame / cols;
    const int row = quotient >= rows ? 0 : quotient;
    int column = frame - cols * quotient;
    if (column >= cols) column = 0;
    const int x = cel_width_ * column, y = cel_height_ * row;
    // An unchanged cel answers false, so the owner need not redraw.
    if (x == source_x_ && y == source_y_) return false;
    source_x_ = x;
    source_y_ = y;
    return true;
}

void AnimationSpot::do_draw(Vant::Graphics& g) {
    Vant::Image* image = image_.GetImage();
    if (!visible() || !image) return;
    // A spot that never played is not drawn, and a stopped one is drawn only when
    // hide_when_stopped is off.
    if (!playing_ && (!stopped_ || hide_when_stopped_)) return;
    // The draw mode is saved so the additive draw can restore it.
    const int mode = g.GetDrawMode();
    if (additive_) g.SetDrawMode(1);
    const Vant::Rect src(source_x_, source_y_, cel_width_, cel_height_);
    // Without 3D, rotation and the sub-pixel fractions are ignored, and only the scale applies
    // below.
    if ((rotation_ != 0 || scale_ != 1.0f || fraction_x_ != 0 || fraction_y_ != 0) && drawing_in_3d()) {
        Vant::Transform t;
        t.Reset();
        t.Scale(scale_, scale_);
        t.Rotate(rotation_);
        t.Translate(float(left()) + float(cel_width_) * 0.5f, float(top()) + float(cel_height_) * 0.5f);
        g.DrawImageTransform(image, t, src, fraction_x_, fraction_y_);
    } else if (scale_ == 1.0f) {
        g.DrawImage(image, left(), top(), src);
    } else {
        // The scaled cel stays centred: a 64-pixel cel at 0.5 is offset by 0.5 * (32 + 1),
        // truncated to 16, and drawn 32 wide.
        const double s = scale_;
        g.DrawImage(image,
                    Vant::Rect(left() + saturate_int(0.5 * ((1 - s) * cel_width_ + 1)),
                               top() + saturate_int(0.5 * ((1 - s) * cel_height_ + 1)),
                               saturate_int(cel_width_ * s + 0.5), saturate_int(cel_height_ * s + 0.5)),
                    src);
    }
    if (additive_) g.SetDrawMode(mode);
}

namespace {

// One axis of a picture drawn at another size: up to three parts, each
// a source span and where it lands.
struct Span {
    // from and length are the source span; to and drawn are where it lands and how wide it is
    // drawn.
    int from, length, to, drawn;
};

// Source 10 grown to 16 gives {0,5,0,5}, {5,1,5,6} and {5,5,11,5}, drawn as 5 + 6 + 5 = 16. At
// equal sizes the stretched span is left out.
std::vector<Span> spans(int source, int target) {
    if (target < source) return {{0, source, 0, target}};
    // Grown by its middle line: the part before it and the part from it on
    // keep their size, and the line is drawn out between them.
    const int middle = source / 2;
    std::vector<Span> out{{0, middle, 0, middle}};
    if (target > source) out.push_back({middle, 1, middle, target - source});
    out.push_back({middle, source - middle, target - (source - middle), source - middle});
    return out;
}

}  // namespace

// Drawing starts at the graphics origin. Each x span is paired with each y span, so up to nine
// pieces are drawn.
void draw_sized(Vant::Graphics& g, Vant::Image& image, Size size) {
    if (size.width == image.width && size.height == image.height) {
        g.DrawImage(&image, 0, 0);
        return;
    }
    for (const Span& x : spans(image.width, size.width))
        for (const Span& y : spans(image.height, size.height)) {
            // Empty pieces are skipped, such as the first span when the source is 1 pixel or a
            // target of 0.
            if (x.length <= 0 || y.length <= 0 || x.drawn <= 0 || y.drawn <= 0) continue;
            const Vant::Rect from(x.from, y.from, x.length, y.length);
            if (x.length == x.drawn && y.length == y.drawn) g.DrawImage(&image, x.to, y.to, from);
            else g.DrawImage(&image, Vant::Rect(x.to, y.to, x.drawn, y.drawn), from);
        }
}

}  // namespace orvek::ostrel
