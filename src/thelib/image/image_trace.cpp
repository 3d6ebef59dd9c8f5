/*
 * Turns pixels into SVG text. The colour or ink tracer groups the image into shapes, path_element
 * writes each shape as one path of fitted curves, and trace_rgba joins the paths under a common
 * header. File conversion wraps this with loading, scaling down, folder creation and writing. The
 * order of the shapes must survive to the end, since later paths are painted over earlier ones.
 * The number helpers keep the text short, because coordinates make up most of it.
 */
#include "thelib/image/image_trace.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "thelib/fs/atomic_write.hpp"
#include "thelib/fs/file_path.hpp"
#include "thelib/image/image_lanczos.hpp"
#include "thelib/image/image_trace_curves.hpp"
#include "thelib/image/image_trace_regions.hpp"

namespace qm::svg {

namespace {

constexpr const char* kGenerator = "Quillmarsh tracer 1.0";


// The shortest decimal that reads back to the same double, never with an exponent.
std::string shortest_decimal(double v) {
    // Fixed notation can need over 300 characters for very large or very small doubles, so the
    // buffer is far wider than ordinary coordinates call for.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// path_number's text, appended.
void append_number(std::string& out, double v) {
    // Fast path: hundredths as a whole number, unless the value is so close
    // to a tie that only the exact decimal expansion can round it.
    const double hundredths = v * 100.0;
    // Below this limit the conversion to int64_t cannot overflow; larger values take the printf
    // path below.
    if (std::abs(hundredths) < 1e15) {
        const double rounded = std::nearbyint(hundredths);
        // The product with 100 is itself rounded, so near a tie it cannot be trusted: 1.005 gives
        // almost exactly 100.5, though the double lies just under 1.005. Such values go to printf,
        // which rounds the exact value.
        if (std::abs(std::abs(hundredths - rounded) - 0.5) > 1e-6) {
            const int64_t n = int64_t(rounded);
            const uint64_t m = uint64_t(n < 0 ? -n : n);
            char buf[32];
            char* end = buf;
            // The integer has no negative zero, so the sign comes from v: -0.001 gives "-0", just
            // as the printf path would.
            if (n < 0 || (n == 0 && std::signbit(v))) *end++ = '-';
            end = std::to_chars(end, buf + sizeof buf, m / 100).ptr;
            // 1250 hundredths give "12.5", 307 give "3.07" and 300 give "3".
            if (const uint64_t frac = m % 100; frac != 0) {
                *end++ = '.';
                *end++ = char('0' + frac / 10);
                if (frac % 10 != 0) *end++ = char('0' + frac % 10);
            }
            out.append(buf, end);
            return;
        }
    }
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.2f", v);
    if (n <= 0 || size_t(n) >= sizeof buf) {  // beyond any image's coordinates
        out += '0';
        return;
    }
    // There are two decimals here, so stripping zeros stops at the point at the latest: "100.00"
    // becomes "100." and then "100".
    std::string_view text(buf, size_t(n));
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
    out += text;
}

void append_point(std::string& out, trace::PointF p, trace::PointF origin) {
    append_number(out, p.x - origin.x);
    out += ' ';
    append_number(out, p.y - origin.y);
    out += ' ';
}

// Coordinates are written relative to the first point of the first outline, and the translate puts
// them back. All outlines of the shape must share that origin, or its parts would shift against
// each other. The origin is set even when that outline is then too small to fit and is skipped.
std::string path_element(const trace::Shape& shape, const TraceSettings& settings) {
    std::string element = "<path d=\"";
    trace::PointF origin;
    bool first = true;
    for (const auto& outline : shape.outlines) {
        if (first) origin = {double(outline.front().x), double(outline.front().y)};
        first = false;
        const auto curve = trace::fit_outline(outline, settings);
        if (!curve) continue;
        element += 'M';
        append_point(element, curve->start, origin);
        for (const auto& c : curve->segments) {
            element += 'C';
            append_point(element, c.c1, origin);
            append_point(element, c.c2, origin);
            append_point(element, c.end, origin);
        }
        element += "Z ";
    }
    fmt::format_to(std::back_inserter(element), "\" fill=\"#{:02X}{:02X}{:02X}\" transform=\"translate({},{})\"/>\n",
                   (shape.rgb >> 16) & 0xFF, (shape.rgb >> 8) & 0xFF, shape.rgb & 0xFF, shortest_decimal(origin.x),
                   shortest_decimal(origin.y));
    return element;
}

}  // namespace

std::string path_number(double v) {
    std::string out;
    append_number(out, v);
    return out;
}

Result<TracedSvg> trace_rgba(const image::Image& rgba, const TraceSettings& settings) {
    if (rgba.layout != image::Layout::Rgba8) return fail("Failed to convert image to svg: the image is not 8-bit RGBA");
    std::vector<trace::Shape> shapes;
    if (rgba.width > 0 && rgba.height > 0) {
        if (settings.colourful) {
            auto traced = trace::colour_shapes(rgba, settings);
            if (!traced) return fail("Failed to convert image to svg: " + traced.error());
            shapes = std::move(*traced);
        } else {
            shapes = trace::ink_shapes(rgba, settings);
        }
    }
    std::vector<std::string> paths(shapes.size());
    // Each task writes only its own slot of a vector sized beforehand, so no lock is needed and
    // the paths keep the order of the shapes.
    tbb::parallel_for(size_t(0), shapes.size(), [&](size_t i) { paths[i] = path_element(shapes[i], settings); });

    TracedSvg out{rgba.width, rgba.height, {}};
    // 256 bytes cover the header lines and the closing tag, so the appends below need no further
    // allocation.
    size_t total = 256;
    for (const auto& p : paths) total += p.size();
    out.svg.reserve(total);
    out.svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out.svg += fmt::format("<!-- Generator: {} -->\n", kGenerator);
    out.svg += fmt::format("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\">\n",
                           rgba.width, rgba.height);
    for (const auto& p : paths) out.svg += p;
    out.svg += "</svg>\n";
    return out;
}

Result<TracedSvg> image_to_svg(const image::Image& image, bool colourful) {
    TraceSettings settings;
    settings.colourful = colourful;
    if (image.layout == image::Layout::Rgba8) return trace_rgba(image, settings);
    QM_TRY(image::Image rgba, image::to_rgba8(image));
    return trace_rgba(rgba, settings);
}

}  // namespace qm::svg

namespace qm::image {

Result<std::string> file_image_to_svg(const std::string& input, const std::string& output, bool colourful) {
    QM_TRY(Image image, load_image(input));
    // Scaled down in its own layout: the decoded image is never held twice
    // or converted whole.
    const Size size = fit_within(image.width, image.height, kTraceLongestSide);
    if (size != Size{image.width, image.height}) {
        QM_TRY(Image scaled, resize_lanczos3(image, size));
        image = std::move(scaled);
    }
    QM_TRY(svg::TracedSvg traced, svg::image_to_svg(image, colourful));
    // Nothing touches the output path until loading, scaling and tracing have succeeded.
    QM_CHECK(file_path::make_parent_dirs(output));
    QM_CHECK(write_file_atomic(output, traced.svg));
    return output;
}

}  // namespace qm::image
