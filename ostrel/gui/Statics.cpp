/*
 * Provides controls that only draw and tooltips framed by a skin image. StaticImage and StaticText
 * each keep a spot, which does the drawing, sized to the control. Tooltip reads border and padding
 * insets from the skin and cuts the frame image into nine rectangles. It draws the corners at
 * their own size and stretches the edges and centre around a content control placed inside the
 * padding. TextTooltip uses a StaticText as that content and redoes its layout on each set_text,
 * wrapping at its maximum width.
 */
#include "ostrel/gui/Statics.h"

#include <algorithm>
#include <climits>

#include "framework/app/resources/ResourceManager.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/context/Graphics.h"
#include "orvek/Log.h"
#include "ostrel/gui/Skin.h"

namespace orvek::ostrel {

// ---------------------------------------------------------------- StaticImage

StaticImage::StaticImage(const std::string& skin_path) : BasicStatic(skin_path) { take_skin_image(); }

StaticImage::StaticImage(Control& parent, const std::string& skin_path) : BasicStatic(parent, skin_path) {
    take_skin_image();
}

void StaticImage::take_skin_image() {
    // With an empty skin path nothing is read and the spot keeps its size. Otherwise the skin's
    // image, when there is one, is set and the spot is made as large as the control.
    if (skin_path().empty()) return;
    if (Skin* skin = Skin::instance()) spot_.set_image(skin->get_image_if_any(skin_path()));
    spot_.set_size(size().width, size().height);
}

void StaticImage::set_image(const Vant::SharedImageRef& image) {
    spot_.set_image(image);
    // A null image leaves the control's size as it was; a loaded 64 x 32 image makes the control
    // 64 x 32.
    if (const Vant::Image* i = image.GetImage()) set_size({i->width, i->height});
}

void StaticImage::draw(Vant::Graphics* g) {
    if (g) spot_.draw(*g);
}

// Keeps the drawn area equal to the control whenever the control is resized.
void StaticImage::on_resized() { spot_.set_size(size().width, size().height); }

// ---------------------------------------------------------------- StaticText

void StaticText::fit_size() {
    // The spot is measured on its lines first, so the control takes the size of the text as laid
    // out.
    spot_.fit_to_lines();
    set_size(spot_.size());
}

void StaticText::draw(Vant::Graphics* g) {
    if (g) spot_.draw(*g);
}

void StaticText::on_resized() { spot_.set_size(size().width, size().height); }

// ---------------------------------------------------------------- Tooltip

namespace {

const LogChannel& tooltip_warning() {
    static const LogChannel channel("ostrel.Skin", log_warning_flag);
    return channel;
}

// A border or padding of the skin, within [0, Tooltip::most_inset]: a value
// beyond is a damaged skin, told in the log and taken as the nearest bound.
int read_inset(const Skin& skin, const std::string& node, const char* side) {
    // A value of -3 becomes 0 and 2000 becomes 1024, each with a warning naming the node, the side
    // and the raw attribute; 12 passes unchanged.
    const int v = skin.get_int(node, side);
    const int kept = std::clamp(v, 0, Tooltip::most_inset);
    if (kept != v)
        tooltip_warning() << "The skin's " << node << "/@" << side << " (" << skin.get_attribute(node, side)
                          << ") lies outside 0.." << Tooltip::most_inset << "; " << kept << " is used" << std::endl;
    return kept;
}

// A size grown by insets; a content as large as an int can be stays one.
int grown(int size, long long insets) { return int(std::clamp<long long>(size + insets, INT_MIN, INT_MAX)); }

}  // namespace

std::array<SliceRect, 9> nine_slice_rects(int W, int H, int l, int t, int r, int b) {
    auto piece = [](int x, int y, int w, int h) {
        // Borders larger than the frame would give a negative size.
        if (w < 0 || h < 0) return SliceRect{x, y, 0, 0};
        return SliceRect{x, y, w, h};
    };
    // For a 30 x 20 frame with borders 4, 3, 5, 6, the left edge is (0, 3, 4, 11), the top edge
    // (4, 0, 21, 3), the centre (4, 3, 21, 11) and the bottom-right corner (25, 14, 5, 6).
    return {piece(0, t, l, H - t - b),         piece(l, 0, W - l - r, t),  piece(W - r, t, r, H - t - b),
            piece(l, H - b, W - l - r, b),     piece(0, 0, l, t),          piece(W - r, 0, r, t),
            piece(0, H - b, l, b),             piece(W - r, H - b, r, b),  piece(l, t, W - l - r, H - t - b)};
}

Tooltip::Tooltip(const std::string& skin_path, std::shared_ptr<Control> content) : Control() {
    static const char* sides[4] = {"left", "top", "right", "bottom"};
    Skin* skin = Skin::instance();
    for (int i = 0; i < 4; ++i) {
        // Without a skin every border is 0. A side with no padding attribute takes its border as
        // padding, so the content then sits just inside the frame's border.
        border_[i] = skin ? read_inset(*skin, skin_path + "/border", sides[i]) : 0;
        padding_[i] = skin && skin->has_attribute(skin_path + "/padding", sides[i])
                          ? read_inset(*skin, skin_path + "/padding", sides[i])
                          : border_[i];
    }
    // Missing frame image or no skin ends here with no frame: has_frame() is false, pieces_ stay
    // all zero and draw paints nothing, though the insets read above still shape the layout.
    try {
        if (!skin) throw Vant::ResourceManagerException("There is no skin.");
        frame_ = skin->get_image(skin_path);
        // The pieces are cut once from the frame's own size; only the tooltip's size decides how
        // far the edges and centre are stretched.
        if (const Vant::Image* frame = frame_.GetImage())
            pieces_ = nine_slice_rects(frame->width, frame->height, border_[0], border_[1], border_[2], border_[3]);
    } catch (const Vant::ResourceManagerException&) {
        frame_.Release();
    }
    if (content) set_content(std::move(content));
}

Tooltip::~Tooltip() = default;

void Tooltip::set_content(std::shared_ptr<Control> content) {
    // A null content is ignored and any earlier content stays.
    if (!content) return;
    add_child(*content);
    // The content sits at the padding's top-left. The tooltip is the content plus both paddings:
    // content 50 x 20 with paddings 4, 3, 5, 6 gives 59 x 29.
    content->set_position({padding_[0], padding_[1]});
    const Size s = content->size();
    set_size({grown(s.width, padding_[0] + padding_[2]), grown(s.height, padding_[1] + padding_[3])});
    content_ = std::move(content);
}

void Tooltip::draw(Vant::Graphics* g) {
    Vant::Image* frame = frame_.GetImage();
    // Nothing is drawn without a graphics context or without a frame image.
    if (!g || !frame) return;
    const int W = size().width, H = size().height;
    const int l = border_[0], t = border_[1], r = border_[2], b = border_[3];
    const SliceRect& tr = pieces_[5];
    const SliceRect& bl = pieces_[6];
    auto from = [](const SliceRect& s) { return Vant::Rect(s.x, s.y, s.width, s.height); };
    // An empty piece draws nothing.
    auto put = [&](const SliceRect& piece, int x, int y) {
        if (piece.width > 0 && piece.height > 0) g->DrawImage(frame, x, y, from(piece));
    };
    auto stretch = [&](const SliceRect& piece, int x, int y, int w, int h) {
        if (piece.width > 0 && piece.height > 0 && w > 0 && h > 0)
            g->DrawImage(frame, Vant::Rect(x, y, w, h), from(piece));
    };
    // Corners are drawn at their own size. The right-hand corners are placed by the top-right
    // piece's width and the bottom ones by the bottom-left piece's height, which equal r and b
    // whenever the borders fit in the frame.
    put(pieces_[4], 0, 0);
    put(tr, W - tr.width, 0);
    put(bl, 0, H - bl.height);
    put(pieces_[7], W - tr.width, H - bl.height);
    // Edges and centre are stretched to fill the space between the borders. On a 100 x 40 tooltip
    // with borders 4, 3, 5, 6, the top edge covers (4, 0, 91, 3) and the centre (4, 3, 91, 31).
    stretch(pieces_[0], 0, t, l, H - b - t);
    stretch(pieces_[1], l, 0, W - r - l, t);
    stretch(pieces_[2], W - r, t, r, H - b - t);
    stretch(pieces_[3], l, H - b, W - r - l, b);
    stretch(pieces_[8], l, t, W - r - l, H - b - t);
}

// ---------------------------------------------------------------- TextTooltip

TextTooltip::TextTooltip(const std::string& skin_path, int max_width)
    : Tooltip(skin_path), text_(std::make_shared<StaticText>()), max_width_(max_width) {
    add_child(*text_);
    // The text is placed at the padding's corner before it has any content or size.
    text_->set_position({padding_left(), padding_top()});
    if (Skin* skin = Skin::instance()) {
        text_->set_text(skin->get_text(skin_path + "/text"));
        try {
            text_->set_font(skin->get_font(skin_path + "/font"));
        } catch (const Vant::ResourceManagerException&) {
            // Tolerated: the text keeps no font and draws nothing.
        }
        const Vant::Color c = skin->get_color(skin_path + "/text");
        text_->set_color(c.r, c.g, c.b, c.a);
    }
    // Layout runs even without a skin, so the tooltip gets a size from the empty text.
    lay_out();
}

void TextTooltip::set_text(const std::string& text) {
    text_->set_text(text);
    lay_out();
}

void TextTooltip::lay_out() {
    int width = max_width_;
    // A max width of 0 takes a quarter of the application width, so 800 gives 200. It gives 0 when
    // there is no application.
    if (width == 0) width = Vant::VantAppBase::gApp ? Vant::VantAppBase::gApp->mWidth / 4 : 0;
    // The text control gets the wrap width and zero height before fit_size measures its lines and
    // takes their size.
    text_->set_size({width, 0});
    text_->fit_size();
    set_content(text_);
    // set_content has placed the text at the padding and sized the tooltip. The margins are then
    // added on top, moving the text and growing the tooltip; the 0LL keeps the sum of insets in
    // long long.
    text_->set_position({padding_left() + margin_[0], padding_top() + margin_[1]});
    const Size s = text_->size();
    set_size({grown(s.width, 0LL + padding_left() + margin_[0] + padding_right() + margin_[2]),
              grown(s.height, 0LL + padding_top() + margin_[1] + padding_bottom() + margin_[3])});
}

}  // namespace orvek::ostrel
