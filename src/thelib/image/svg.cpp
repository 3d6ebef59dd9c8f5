/*
 * Turns SVG text into a PNG with straight alpha. svg_to_png parses the text into a librsvg handle,
 * takes the drawing's own size from it, settles the output size and allocates the one pixel buffer
 * that later goes to the encoder. If both sides fit a cairo surface, the document is drawn
 * straight into that buffer and unpremultiplied in place. Otherwise render_tiles draws the whole
 * document again for each tile in a scratch buffer and copies the converted rows across. Failures
 * travel back as Status or Result values carrying the library's message where there is one.
 */
#include "thelib/image/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "thelib/image/image.hpp"

namespace qm::svg {

namespace {

constexpr uint64_t kMaxBufferBytes = 4ull << 30;  // the output buffer stays below this
constexpr uint32_t kMaxSurfaceSide = 32767;       // cairo refuses larger image surfaces
constexpr uint64_t kTileBytes = 64ull << 20;      // scratch surface of one tile
constexpr double kDpi = 96;
constexpr double kDefaultSide = 100;
constexpr double kDefaultFontSize = 12;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

// Takes ownership of the error: the message is copied before g_error_free releases it. The
// fallback covers a call that failed without setting an error or a message.
Error take_gerror(GError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return fail(std::move(message));
}

// One side without a viewBox: an absolute length in pixels, a percentage of
// the default side (an absent side reads as 100%).
double length_in_pixels(const RsvgLength& length) {
    switch (length.unit) {
        // librsvg gives percentages as fractions, so 50% arrives as 0.5 and yields 50 pixels.
        case RSVG_UNIT_PERCENT: return length.length * kDefaultSide;
        case RSVG_UNIT_PX: return length.length;
        case RSVG_UNIT_EM: return length.length * kDefaultFontSize;
        // An ex counts as half an em, so 1ex is 6 pixels.
        case RSVG_UNIT_EX: return length.length * kDefaultFontSize / 2;
        case RSVG_UNIT_IN: return length.length * kDpi;
        case RSVG_UNIT_CM: return length.length * kDpi / 2.54;
        // For example, 210 mm is 210 * 96 / 25.4, about 793.7 pixels.
        case RSVG_UNIT_MM: return length.length * kDpi / 25.4;
        case RSVG_UNIT_PT: return length.length * kDpi / 72;
        case RSVG_UNIT_PC: return length.length * kDpi / 6;
    }
    // Reached only for a unit that no case above names.
    return kDefaultSide;
}

struct Size {
    double width, height;
};

Size own_size(RsvgHandle* handle) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox, &viewbox);
    // The viewBox wins even over an explicit width and height: width="200" with viewBox="0 0 50
    // 50" gives 50 x 50. The result may still be zero, negative or NaN, which svg_to_png rejects
    // before dividing by it.
    if (has_viewbox) return {viewbox.width, viewbox.height};
    return {has_width ? length_in_pixels(width) : kDefaultSide, has_height ? length_in_pixels(height) : kDefaultSide};
}

// cairo's premultiplied native-endian ARGB to RGBA bytes with colours divided
// back by alpha (rounded, as cairo's own PNG writer does). `out` may be `in`.
void unpremultiply(const uint8_t* in, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t argb;
        // The whole pixel is loaded before any of its bytes is written, which is what lets `out`
        // be `in`. memcpy also spares the input any alignment demand.
        std::memcpy(&argb, in + 4 * i, 4);
        const uint32_t a = argb >> 24;
        uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        if (a == 0) {
            // Nothing can be divided back from zero alpha, so the colour is set to black.
            r = g = b = 0;
        } else if (a != 0xFF) {
            // Adding a / 2 rounds to the nearest: red 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. The minimum catches a colour larger than its alpha, which would otherwise wrap
            // in the byte cast.
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        uint8_t* p = out + 4 * i;
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(a);
    }
}

// The whole document into `surface`, whose pixel (0, 0) is output pixel
// (x0, y0); the viewBox is stretched over the output's width x height.
Status render_into(RsvgHandle* handle, cairo_surface_t* surface, Size own, uint32_t width, uint32_t height,
                   uint32_t x0, uint32_t y0) {
    Context cr(cairo_create(surface));
    // Translating before scaling keeps the offset in output pixels. With an own width of 50 and an
    // output width of 200 the scale is 4, so drawing x 25 lands on output x 100, which is column
    // 100 - x0 of the surface.
    cairo_translate(cr.get(), -double(x0), -double(y0));
    cairo_scale(cr.get(), width / own.width, height / own.height);
    // The viewport has the drawing's own size, so the scale above does all the stretching,
    // separately for each axis.
    const RsvgRectangle viewport{0, 0, own.width, own.height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
        return take_gerror(error, "Failed to render the SVG drawing");
    }
    // cairo keeps errors in the context instead of returning them from each call, so the state is
    // checked once after drawing.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return fail(std::string("Failed to render the SVG drawing: ") + cairo_status_to_string(cairo_status(cr.get())));
    }
    // Pending drawing must reach the memory before callers read the bytes directly.
    cairo_surface_flush(surface);
    return {};
}

// The surface only borrows `data`, which must outlive it, and cairo does not clear it: whatever
// the bytes hold is the background drawn upon. Both sides must be within kMaxSurfaceSide.
Surface wrap(uint8_t* data, uint32_t width, uint32_t height, size_t stride) {
    return Surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, int(width), int(height), int(stride)));
}

// Outputs wider or taller than cairo allows are drawn tile by tile into a
// scratch surface and copied into place.
Status render_tiles(RsvgHandle* handle, Size own, uint32_t width, uint32_t height, uint8_t* rgba) {
    const uint32_t tile_width = std::min(width, kMaxSurfaceSide);
    // As many full-width rows as fit in kTileBytes, but at least one: a tile 32767 pixels wide
    // takes 131068 bytes a row and so gets 512 rows.
    const uint32_t tile_height = uint32_t(std::clamp<uint64_t>(kTileBytes / (uint64_t(tile_width) * 4), 1, kMaxSurfaceSide));
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(size_t(tile_width) * tile_height * 4);
    } catch (const std::exception&) {
        return fail("Failed to create the pixel buffer of a tile");
    }
    const size_t row_bytes = size_t(width) * 4;
    // The step is cut to what remains, so y0 ends exactly on height and cannot wrap past the
    // 32-bit range. The columns below advance in the same way.
    for (uint32_t y0 = 0; y0 < height; y0 += std::min(tile_height, height - y0)) {
        const uint32_t th = std::min(tile_height, height - y0);
        for (uint32_t x0 = 0; x0 < width; x0 += std::min(tile_width, width - x0)) {
            const uint32_t tw = std::min(tile_width, width - x0);
            // The scratch buffer still holds the previous tile, which would show through
            // transparent parts of this one.
            std::fill(scratch.begin(), scratch.end(), 0);
            // Rows are packed at this tile's own width, so a narrower last tile has a shorter
            // stride; the copy below indexes by `tw` to match.
            Surface surface = wrap(scratch.data(), tw, th, size_t(tw) * 4);
            QM_CHECK(render_into(handle, surface.get(), own, width, height, x0, y0));
            for (uint32_t row = 0; row < th; ++row) {
                unpremultiply(scratch.data() + size_t(row) * tw * 4, rgba + (y0 + row) * row_bytes + size_t(x0) * 4,
                              tw);
            }
        }
    }
    return {};
}

}  // namespace

uint32_t output_side(uint32_t requested, double own) {
    if (requested != 0) return requested;
    // Written as a negated comparison because every comparison with NaN is false.
    if (!(own > 0)) return 0;  // NaN too
    // Converting a double beyond the 32-bit range to an integer is undefined, so large sizes
    // saturate first.
    if (own >= 4294967295.0) return 4294967295u;
    return uint32_t(own);
}

Result<RenderedPng> svg_to_png(std::string_view svg_text, uint32_t width, uint32_t height) {
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg_text.data()), svg_text.size(), &error));
    if (!handle) return take_gerror(error, "Failed to parse the SVG text");
    // Must come before rendering, so that physical units inside the drawing resolve at the same 96
    // dots per inch as length_in_pixels uses.
    rsvg_handle_set_dpi(handle.get(), kDpi);

    const Size own = own_size(handle.get());
    if (!(own.width > 0 && own.height > 0)) {
        return fail(fmt::format("Invalid SVG size: {} x {}", own.width, own.height));
    }
    RenderedPng out;
    out.width = output_side(width, own.width);
    out.height = output_side(height, own.height);
    const uint64_t bytes = uint64_t(out.width) * out.height * 4;
    if (bytes == 0 || bytes >= kMaxBufferBytes) {
        return fail(fmt::format("Failed to create a pixel buffer of {} x {} pixels", out.width, out.height));
    }
    image::Image pixels;
    pixels.width = out.width;
    pixels.height = out.height;
    pixels.layout = image::Layout::Rgba8;
    try {
        pixels.pixels.resize(size_t(bytes));
    } catch (const std::exception&) {
        return fail(fmt::format("Failed to create a pixel buffer of {} x {} pixels: out of memory", out.width,
                                out.height));
    }

    if (out.width <= kMaxSurfaceSide && out.height <= kMaxSurfaceSide) {
        Surface surface = wrap(pixels.pixels.data(), out.width, out.height, size_t(out.width) * 4);
        QM_CHECK(render_into(handle.get(), surface.get(), own, out.width, out.height, 0, 0));
        // cairo's surface is released before the memory it wraps is rewritten in place.
        surface.reset();
        unpremultiply(pixels.pixels.data(), pixels.pixels.data(), size_t(out.width) * out.height);
    } else {
        QM_CHECK(render_tiles(handle.get(), own, out.width, out.height, pixels.pixels.data()));
    }

    auto png = image::encode_png(pixels);
    if (!png) return fail("Failed to encode png data");
    out.png = std::move(*png);
    return out;
}

}  // namespace qm::svg
