// Tracing raster images into SVG text: the text form, the ink rule, the
// speckle filter, stacking and keyed transparency, and the outlines checked
// by rendering the SVG back with librsvg.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <functional>
#include <array>
#include <cstring>

#include "test_support.hpp"
#include "thelib/image/image_lanczos.hpp"
#include "thelib/image/image_trace.hpp"

namespace {

using qm::image::Image;
using qm::image::Layout;

struct Rgba {
    uint8_t r, g, b, a;
};

Image filled(uint32_t w, uint32_t h, Rgba c) {
    Image img = *Image::allocate(w, h, Layout::Rgba8);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        img.pixels[i * 4] = c.r, img.pixels[i * 4 + 1] = c.g, img.pixels[i * 4 + 2] = c.b, img.pixels[i * 4 + 3] = c.a;
    }
    return img;
}

void paint(Image& img, Rgba c, const std::function<bool(int, int)>& inside) {
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            if (!inside(int(x), int(y))) continue;
            uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
}

auto rect(int x0, int y0, int w, int h) {
    return [=](int x, int y) { return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h; };
}

auto ring(double cx, double cy, double outer, double inner) {
    return [=](int x, int y) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        return d < outer && d >= inner;
    };
}

std::string trace(const Image& img, bool colourful) {
    auto traced = qm::svg::image_to_svg(img, colourful);
    EXPECT_TRUE(traced.ok()) << traced.error();
    return traced.ok() ? traced->svg : std::string();
}

std::vector<std::string> path_lines(const std::string& svg) {
    std::vector<std::string> out;
    std::istringstream in(svg);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<path ", 0) == 0) out.push_back(line);
    }
    return out;
}

std::string header(uint32_t w, uint32_t h) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Generator: Quillmarsh tracer 1.0 -->\n"
           "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">\n";
}

// The SVG rendered at its own size by librsvg, as straight RGBA.
std::vector<Rgba> render(const std::string& svg, uint32_t w, uint32_t h) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_NE(handle, nullptr) << (error ? error->message : "");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(w), double(h)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_surface_flush(surface);
    std::vector<Rgba> out(size_t(w) * h);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t argb;
            std::memcpy(&argb, data + size_t(y) * stride + x * 4, 4);
            const uint8_t a = argb >> 24;
            auto un = [&](uint32_t v) { return a ? uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)) : uint8_t(0); };
            out[size_t(y) * w + x] = {un((argb >> 16) & 255), un((argb >> 8) & 255), un(argb & 255), a};
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

// Share of pixels whose rendered colour (over white) is more than 64 away
// from the image's in some channel.
double wrong_share(const Image& img, const std::vector<Rgba>& rendered) {
    size_t wrong = 0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        const Rgba& r = rendered[i];
        for (int c = 0; c < 3; ++c) {
            const uint8_t got = uint8_t(((c == 0 ? r.r : c == 1 ? r.g : r.b) * r.a + 255 * (255 - r.a)) / 255);
            if (std::abs(int(got) - int(img.pixels[i * 4 + c])) > 64) {
                ++wrong;
                break;
            }
        }
    }
    return double(wrong) / double(rendered.size());
}

TEST(ImageTrace, EmptyAndSpeckImagesGiveTheFrameAlone) {
    Image speck = filled(12, 12, {255, 255, 255, 255});
    paint(speck, {0, 0, 0, 255}, rect(4, 4, 3, 3));  // 9 pixels: below the 16 of the speckle filter
    EXPECT_EQ(trace(filled(1, 1, {255, 255, 255, 255}), false), header(1, 1) + "</svg>\n");
    EXPECT_EQ(trace(speck, false), header(12, 12) + "</svg>\n");
}

TEST(ImageTrace, SquareIsOneBlackPathAtItsFirstPoint) {
    Image img = filled(30, 30, {255, 255, 255, 255});
    paint(img, {0, 0, 0, 255}, rect(10, 20, 4, 4));
    const std::string svg = trace(img, false);
    EXPECT_EQ(svg, header(30, 30) +
                       "<path d=\"M0 0 C1.33 0 2.67 0 4 0 C4 1.33 4 2.67 4 4 C2.67 4 1.33 4 0 4 C0 2.67 0 1.33 0 0 Z \" "
                       "fill=\"#000000\" transform=\"translate(10,20)\"/>\n</svg>\n");
}

TEST(ImageTrace, InkIsRedBelow128Alone) {
    struct Case {
        Rgba colour;
        bool ink;
    } cases[] = {
        {{127, 255, 255, 255}, true}, {{128, 0, 0, 255}, false}, {{0, 0, 0, 0}, true},
        {{255, 0, 0, 255}, false},    {{0, 255, 255, 0}, true},
    };
    for (const auto& c : cases) {
        Image img = filled(10, 10, {255, 255, 255, 255});
        paint(img, c.colour, rect(2, 3, 5, 5));
        const auto paths = path_lines(trace(img, false));
        EXPECT_EQ(paths.size(), c.ink ? 1u : 0u) << int(c.colour.r) << "," << int(c.colour.a);
        if (c.ink && paths.size() == 1) {
            EXPECT_NE(paths[0].find("fill=\"#000000\" transform=\"translate(2,3)\""), std::string::npos) << paths[0];
        }
    }
}

TEST(ImageTrace, ColourShapesAreStackedLargestFirstWithTheirColour) {
    Image img = filled(40, 30, {255, 255, 255, 255});
    paint(img, {255, 0, 160, 255}, rect(5, 5, 20, 10));
    paint(img, {0, 0, 255, 255}, rect(10, 8, 5, 4));  // inside the pink one
    const auto paths = path_lines(trace(img, true));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_NE(paths[0].find("fill=\"#FFFFFF\" transform=\"translate(0,0)\""), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("fill=\"#FF00A0\" transform=\"translate(5,5)\""), std::string::npos) << paths[1];
    EXPECT_NE(paths[2].find("fill=\"#0000FF\" transform=\"translate(10,8)\""), std::string::npos) << paths[2];
    // Stacked: the white and pink shapes are whole, one outline each.
    for (const auto& p : paths) EXPECT_EQ(std::count(p.begin(), p.end(), 'M'), 1) << p;
}

TEST(ImageTrace, OutlinesRenderBackToTheImage) {
    Image bw = filled(64, 64, {255, 255, 255, 255});
    paint(bw, {0, 0, 0, 255}, ring(32, 32, 24, 12));
    paint(bw, {0, 0, 0, 255}, rect(2, 2, 6, 40));
    paint(bw, {0, 0, 0, 255}, [](int x, int y) { return x + y >= 100 && x - y < 30 && y - x < 30; });  // a slanted edge

    Image colour = filled(64, 64, {30, 60, 200, 255});
    paint(colour, {220, 30, 30, 255}, ring(30, 30, 20, 0));
    paint(colour, {40, 200, 40, 255}, rect(36, 8, 24, 48));
    paint(colour, {250, 230, 20, 255}, rect(42, 20, 10, 10));

    for (auto [img, colourful] : {std::pair<Image*, bool>{&bw, false}, std::pair<Image*, bool>{&colour, true}}) {
        const auto rendered = render(trace(*img, colourful), img->width, img->height);
        EXPECT_LT(wrong_share(*img, rendered), 0.06) << (colourful ? "colour" : "black and white");
    }
    // The ring's hole is empty in black and white; the yellow square is on top in colour.
    EXPECT_EQ(render(trace(bw, false), 64, 64)[32 * 64 + 32].a, 0);
    const Rgba top = render(trace(colour, true), 64, 64)[25 * 64 + 47];
    EXPECT_EQ((std::array<int, 3>{top.r, top.g, top.b}), (std::array<int, 3>{250, 230, 20}));
}

TEST(ImageTrace, KeyedTransparencyIsLeftOutAndItsHolesStayOpen) {
    Image img = filled(48, 48, {0, 0, 0, 0});
    paint(img, {200, 20, 20, 255}, ring(24, 24, 20, 14));
    paint(img, {20, 20, 200, 255}, ring(24, 24, 12, 8));  // a blue ring inside the red one, apart
    const std::string svg = trace(img, true);
    const auto paths = path_lines(svg);
    ASSERT_EQ(paths.size(), 2u) << svg;
    EXPECT_NE(paths[0].find("#C81414"), std::string::npos);
    EXPECT_EQ(std::count(paths[0].begin(), paths[0].end(), 'M'), 2) << "the red ring keeps its hole";
    EXPECT_EQ(std::count(paths[1].begin(), paths[1].end(), 'M'), 2) << "the blue ring keeps its hole";
    const auto rendered = render(svg, 48, 48);
    EXPECT_EQ(rendered[24 * 48 + 24].a, 0);  // the centre stays transparent
    EXPECT_EQ(rendered[0].a, 0);
    EXPECT_EQ(rendered[24 * 48 + 7].a, 255);

    // Few transparent pixels: they are traced like any colour.
    Image few = filled(20, 20, {10, 200, 10, 255});
    paint(few, {0, 0, 0, 0}, rect(0, 0, 1, 20));  // 5 in the sampled rows, below 0.4 x width
    EXPECT_EQ(path_lines(trace(few, true)).size(), 2u);
}

TEST(ImageTrace, InkPatchesSideBySideKeepTheirOwnHoles) {
    // Scanning rows meets the outer outlines of both rings before either
    // hole: each hole must still go to the shape of its own ring.
    Image img = filled(64, 32, {255, 255, 255, 255});
    paint(img, {0, 0, 0, 255}, ring(15, 16, 13, 7));
    paint(img, {0, 0, 0, 255}, ring(47, 16, 13, 4));
    const std::string svg = trace(img, false);
    const auto paths = path_lines(svg);
    ASSERT_EQ(paths.size(), 2u) << svg;
    for (const auto& p : paths) EXPECT_EQ(std::count(p.begin(), p.end(), 'M'), 2) << p;
    const auto rendered = render(svg, 64, 32);
    EXPECT_LT(wrong_share(img, rendered), 0.06);
    EXPECT_EQ(rendered[16 * 64 + 15].a, 0);  // both holes stay open
    EXPECT_EQ(rendered[16 * 64 + 47].a, 0);
    EXPECT_EQ(rendered[16 * 64 + 15 + 10].a, 255);
}

TEST(ImageTrace, PathNumbersHaveTwoDecimalsAtMost) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{12.5, "12.5"}, {3.0, "3"}, {0.004, "0"}, {-0.004, "-0"}, {0.125, "0.12"},
                 {0.375, "0.38"}, {-12.345678, "-12.35"}, {1024, "1024"}, {2.999, "3"}};
    for (const auto& c : cases) EXPECT_EQ(qm::svg::path_number(c.v), c.text) << c.v;
}

TEST(LanczosResize, LongerSideBecomes1024) {
    struct Case {
        uint32_t w, h, to_w, to_h;
    } cases[] = {{3000, 2000, 1024, 683}, {500, 2000, 256, 1024}, {1024, 1024, 1024, 1024},
                 {300, 200, 300, 200},    {100000, 3, 1024, 1},   {1025, 1, 1024, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(qm::image::fit_within(c.w, c.h, 1024), (qm::image::Size{c.to_w, c.to_h})) << c.w << "x" << c.h;
    }
}

TEST(LanczosResize, FlatAreasStayFlatAndEdgesStaySharp) {
    Image img = filled(300, 200, {40, 90, 250, 255});
    paint(img, {255, 255, 255, 0}, rect(150, 0, 150, 200));
    auto small = qm::image::resize_lanczos3(img, {100, 67});
    ASSERT_TRUE(small.ok()) << small.error();
    ASSERT_EQ(small->width, 100u);
    ASSERT_EQ(small->height, 67u);
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&small->pixels[(y * 100 + x) * 4], &small->pixels[(y * 100 + x) * 4 + 4]); };
    EXPECT_EQ(at(10, 30), (std::vector<uint8_t>{40, 90, 250, 255}));
    EXPECT_EQ(at(90, 30), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{40, 90, 250, 255}));  // weights renormalised at the border
    EXPECT_FALSE(qm::image::resize_lanczos3(filled(4, 4, {}), {0, 2}).ok());
}

// Noise over a diagonal ramp in any layout, every sample from one 32-bit LCG.
Image pattern(uint32_t w, uint32_t h, Layout layout) {
    Image img = *Image::allocate(w, h, layout);
    uint32_t state = 12345;
    const uint32_t samples = qm::image::channels_of(layout), bytes = qm::image::bytes_per_sample(layout);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (uint32_t c = 0; c < samples; ++c) {
                state = state * 1664525u + 1013904223u;
                const double v = std::min(1.0, (double(x) / w + double(y) / h) / 2 + double(state >> 8) / double(1u << 24) / 4);
                uint8_t* p = &img.pixels[((size_t(y) * w + x) * samples + c) * bytes];
                if (bytes == 1) {
                    *p = uint8_t(v * 255);
                } else if (bytes == 2) {
                    const uint16_t sample = uint16_t(v * 65535);
                    std::memcpy(p, &sample, 2);
                } else {
                    const float sample = float(v * 1.2 - 0.1);  // some below 0 and above 1
                    std::memcpy(p, &sample, 4);
                }
            }
        }
    }
    return img;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

TEST(LanczosResize, AnyLayoutScalesAsItsWholeRgba8ImageDid) {
    // The hashes are those of the pixels the resampler gave before it read
    // other layouts and worked in bands: from the image converted whole with
    // to_rgba8, scaled in one piece. 3000 x 2000 takes two bands of rows, a
    // million columns two batches of weights, a million rows a window of the
    // rows one output row needs.
    struct Case {
        uint32_t w, h;
        Layout layout;
        uint64_t hash;
    } cases[] = {
        {3000, 2000, Layout::Rgba8, 0x94f409a124d45ccbull},     {1000000, 3, Layout::Rgba8, 0x14bf0b1f1416c88aull},
        {3, 1000000, Layout::Grey8, 0xe061fabf09b3dab9ull},     {1500, 1100, Layout::Rgb8, 0x3316ff74933f7a90ull},
        {1300, 700, Layout::Grey16, 0xe87721ee96fc4922ull},     {1100, 1900, Layout::GreyAlpha8, 0x77d012ffc0ae7758ull},
        {1700, 1200, Layout::RgbaF32, 0x9b3d863513f30d42ull},   {2100, 1030, Layout::Rgba16, 0xba94103f027c0324ull},
    };
    for (const auto& c : cases) {
        const auto to = qm::image::fit_within(c.w, c.h, 1024);
        auto scaled = qm::image::resize_lanczos3(pattern(c.w, c.h, c.layout), to);
        ASSERT_TRUE(scaled.ok()) << scaled.error();
        EXPECT_EQ(scaled->layout, Layout::Rgba8);
        EXPECT_EQ(fnv1a(scaled->pixels), c.hash) << c.w << "x" << c.h << " layout " << int(c.layout);
    }
}

}  // namespace

// A smooth ramp in all three channels over a disc of radius r; outside it
// black, or transparent (which the colour tracer then keys).
Image disc_ramp(uint32_t w, uint32_t h, int64_t r, uint8_t outside_alpha) {
    Image img = *Image::allocate(w, h, Layout::Rgba8);
    const int64_t cx = w / 2, cy = h / 2;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy;
            if (dx * dx + dy * dy > r * r) {
                p[0] = p[1] = p[2] = 0, p[3] = outside_alpha;
                continue;
            }
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x + y) * 255 / (w + h)), p[3] = 255;
        }
    }
    return img;
}

TEST(ImageTrace, OutputIsThatOfTheOneThreadTracer) {
    // The hashes are those of the SVGs the tracer gave when it found, joined
    // and walked patches on one thread: noise over a ramp (many lone pixels
    // and small patches), a tall narrow strip of it (patches across many rows
    // of work), smooth ramps (patches joined into few regions), with keyed
    // transparency, and in black and white.
    struct Case {
        const char* name;
        Image img;
        bool colourful;
        uint64_t hash;
    } cases[] = {
        {"noise", pattern(320, 240, Layout::Rgba8), true, 0x9386389f5e699b8full},
        {"noise strip", pattern(24, 1500, Layout::Rgba8), true, 0x30e16493db676066ull},
        {"noise, black and white", pattern(320, 240, Layout::Rgba8), false, 0x0323161b45326f40ull},
        {"ramp", disc_ramp(400, 300, 148, 255), true, 0xfc1b16e5694b297aull},
        {"keyed ramp", disc_ramp(400, 300, 148, 0), true, 0xbca39d08275399a5ull},
        {"ramp strip", disc_ramp(30, 2000, 4000, 255), true, 0xa7f4dbc49657a09full},
    };
    for (const auto& c : cases) {
        const std::string svg = trace(c.img, c.colourful);
        EXPECT_EQ(fnv1a(std::vector<uint8_t>(svg.begin(), svg.end())), c.hash) << c.name;
    }
}
