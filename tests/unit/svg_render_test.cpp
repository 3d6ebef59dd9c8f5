// SVG to PNG: the output size rules, the stretch over the output, colours
// divided back by alpha, text drawn with the system's fonts (Chinese too),
// images only from the drawing itself, outputs wider than cairo's surfaces,
// and the two router commands.
#include <span>

#include "commands/command_router.hpp"
#include "commands/image_cmd.hpp"
#include "test_support.hpp"
#include "thelib/base/base64.hpp"
#include "thelib/image/image.hpp"
#include "thelib/image/svg.hpp"

namespace fs = std::filesystem;

namespace {

// The defaulted comparison makes EXPECT_EQ an exact match on the four channels, alpha included.
struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The int() casts are needed because
// a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "rgba(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// The helpers below step through the buffer at four bytes a pixel with no padding between rows;
// decode() checks the layout before a test relies on them.
struct Decoded {
    qm::image::Image image;
    Pixel at(uint32_t x, uint32_t y) const {
        // There is no bounds check, so x must be below the width and y below the height. At width
        // 200, pixel (199, 99) starts at byte (99 * 200 + 199) * 4 = 79996. The size_t cast keeps
        // the product from wrapping in 32 bits on large images.
        const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    size_t painted() const {
        size_t n = 0;
        // Byte 3 is the alpha of the first pixel. A nonzero alpha counts as one painted pixel
        // however faint it is, so antialiased edges are included.
        for (size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] != 0;
        return n;
    }
    // Width and height of the box around the painted pixels (0 x 0 when none is).
    std::pair<uint32_t, uint32_t> ink_extent() const {
        // The box starts inside out, so the first painted pixel sets all four sides. The right and
        // bottom sides are exclusive: ink on columns 3 to 7 gives left 3, right 8 and a width of
        // 5.
        uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if (at(x, y).a == 0) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
        // With nothing painted, left is still the image width and right still 0, and the unsigned
        // subtraction would wrap to a huge number without this test.
        return {right > left ? right - left : 0, bottom > top ? bottom - top : 0};
    }
};

// ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
// EXPECT and an empty image is returned. A test that goes on to read pixels needs the decoding to
// have worked.
Decoded decode(const std::string& png) {
    auto image = qm::image::decode_image(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()), "png");
    EXPECT_TRUE(image.ok()) << image.error();
    if (!image) return {};
    EXPECT_EQ(image->layout, qm::image::Layout::Rgba8);
    return {*std::move(image)};
}

// Takes the drawing through the PNG encoder and back, so the tests look at what the file holds and
// not at the drawing surface. A width or height of 0 asks for the drawing's own size on that axis.
Decoded render(const std::string& svg, uint32_t width = 0, uint32_t height = 0) {
    auto rendered = qm::svg::svg_to_png(svg, width, height);
    EXPECT_TRUE(rendered.ok()) << rendered.error();
    if (!rendered) return {};
    Decoded d = decode(rendered->png);
    // The size is reported beside the PNG and also stored inside it; callers may use either, so
    // the two have to agree.
    EXPECT_EQ(d.image.width, rendered->width);
    EXPECT_EQ(d.image.height, rendered->height);
    return d;
}

// kNone has zero colour channels as well as zero alpha, so comparing with it is stricter than
// asking for transparency.
constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kNone{0, 0, 0, 0};

// Left half red, right half blue, over the whole viewBox of w x h.
std::string halves(const std::string& w, const std::string& h, bool with_viewbox) {
    // The sizes come as text so that fractions and units such as "50.7" or "2in" reach the parser
    // as written.
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + w + "' height='" + h + "'";
    // A viewBox takes bare numbers, so callers that pass a unit leave it out.
    if (with_viewbox) svg += " viewBox='0 0 " + w + " " + h + "'";
    // The percentages keep the colour border in the middle at whatever size: x 100 for a width of
    // 200, x 20000 for 40000.
    return svg + "><rect width='50%' height='100%' fill='red'/><rect x='50%' width='50%' height='100%' fill='blue'/></svg>";
}

// A file that cannot be opened gives an empty string, which decode() then reports as a failure.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A nonzero request replaces the size on its own axis and does not keep the proportions. Without a
// request the viewBox comes before width and height, so the last case gives 30 x 60 and not 300 x
// 600. An inch counts as 96 pixels, and a drawing with neither size nor viewBox gets 100 x 100.
TEST(SvgToPng, OutputSizeFollowsTheRequestOrTheOwnSize) {
    struct Case {
        std::string svg;
        uint32_t width, height, out_width, out_height;
    } cases[] = {
        {halves("200", "100", false), 0, 0, 200, 100},
        {halves("200", "100", false), 400, 0, 400, 100},  // width only: own height kept
        {halves("200", "100", false), 0, 300, 200, 300},
        {halves("50.7", "20.2", true), 0, 0, 50, 20},  // truncated, not rounded
        {halves("2in", "1in", false), 0, 0, 192, 96},
        {"<svg xmlns='http://www.w3.org/2000/svg'><rect width='10' height='10'/></svg>", 0, 0, 100, 100},
        {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 60' width='300' height='600'/>", 0, 0, 30, 60},
    };
    for (const auto& c : cases) {
        auto rendered = qm::svg::svg_to_png(c.svg, c.width, c.height);
        // A failed case has to stop here, because the next lines read the result.
        ASSERT_TRUE(rendered.ok()) << c.svg << ": " << rendered.error();
        EXPECT_EQ(rendered->width, c.out_width) << c.svg;
        EXPECT_EQ(rendered->height, c.out_height) << c.svg;
    }
}

TEST(SvgToPng, TheViewBoxIsStretchedOverTheWholeOutput) {
    // 200 x 100 drawn at 400 x 100: the red half becomes 200 pixels wide.
    Decoded wide = render(halves("200", "100", false), 400, 0);
    // Exact colours in columns 199 and 200 show that the border falls between two pixels, with no
    // blended column.
    EXPECT_EQ(wide.at(0, 0), kRed);
    EXPECT_EQ(wide.at(199, 99), kRed);
    EXPECT_EQ(wide.at(200, 0), kBlue);
    EXPECT_EQ(wide.at(399, 99), kBlue);
    // A fractional own size fills the truncated output exactly, to the last pixel.
    Decoded fractional = render(halves("50.7", "20.2", true));
    // The drawing is scaled by 50 / 50.7 across and 20 / 20.2 down. If it fell short of the edge,
    // the corner pixel would be partly transparent and differ from kBlue.
    EXPECT_EQ(fractional.at(0, 0), kRed);
    EXPECT_EQ(fractional.at(49, 19), kBlue);
    // A viewBox smaller than width x height is mapped onto the output alone.
    Decoded mapped = render(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='10 10 20 10' width='80' height='40'>"
        "<rect x='10' y='10' width='10' height='10' fill='red'/><rect x='20' y='10' width='10' height='10' fill='blue'/></svg>");
    // The output is 20 x 10, so the 80 x 40 in the attributes plays no part. The viewBox origin
    // (10, 10) lands on pixel (0, 0), and the blue half starts at column 10. The width must be
    // right before at() is called, since at() does not check it.
    ASSERT_EQ(mapped.image.width, 20u);
    EXPECT_EQ(mapped.at(0, 0), kRed);
    EXPECT_EQ(mapped.at(19, 9), kBlue);
}

TEST(SvgToPng, UnpaintedPixelsAreTransparentAndColoursUnpremultiplied) {
    Decoded d = render(
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2'>"
        "<rect width='2' height='2' fill='#ff8000' fill-opacity='0.5'/></svg>");
    // Column 3 lies outside the rectangle, which covers columns 0 and 1.
    EXPECT_EQ(d.at(3, 1), kNone);
    // Cairo stores colours multiplied by alpha: #ff8000 at alpha 128 is held as about (128, 64,
    // 0). Dividing by alpha gives back about (255, 128, 0), and a missed division would show as a
    // red of 128. Rounding on the way explains the tolerance of 1 on green and alpha.
    const Pixel half = d.at(0, 0);
    EXPECT_EQ(half.r, 255);
    EXPECT_NEAR(half.g, 128, 1);
    EXPECT_EQ(half.b, 0);
    EXPECT_NEAR(half.a, 128, 1);
}

TEST(SvgToPng, TextIsDrawnWithTheSystemFonts) {
    for (const char* family : {"", "serif", "sans-serif", "monospace", "cursive", "fantasy", "Times New Roman", "Arial",
                               "No Such Family"}) {
        // The empty name stands for a text element with no font-family attribute at all.
        std::string attr = *family ? std::string(" font-family='") + family + "'" : "";
        Decoded d = render("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='40'><text x='5' y='30'"
                           " font-size='24'" + attr + ">Quillmarsh 文字</text></svg>");
        // Which font is picked depends on the system, so the amount of ink is tested and not its
        // shape. An unknown family has to fall back to some font instead of drawing nothing.
        EXPECT_GT(d.painted(), 200u) << "font-family " << family;
    }
}

// Chinese text finds a font that holds its glyphs (the set-up installs one):
// 一 is one horizontal stroke, where a font without it draws a box as tall
// as the line.
TEST(SvgToPng, ChineseTextIsDrawnWithItsGlyphs) {
    for (const char* family : {"serif", "sans-serif"}) {
        Decoded d = render(std::string("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
                                       "<text x='10' y='60' font-size='48' font-family='") + family +
                           "'>一</text></svg>");
        const auto [width, height] = d.ink_extent();
        EXPECT_GT(width, 20u) << family;
        // The ratio tells the stroke from the box: ink of 40 x 4 passes because 40 > 12, while a
        // box of 24 x 40 fails because 24 is not above 120.
        EXPECT_GT(width, 3 * height) << family << ": ink " << width << " x " << height;
    }
}

// Only the SVG's own content is drawn: an image it names by a file's address
// is left out, one written inside it as a data: address is drawn.
TEST(SvgToPng, ImagesAreDrawnOnlyFromTheDrawingItself) {
    qmtest::TempDir dir;
    // The same opaque picture is used in the four cases, so they differ in nothing but how the
    // drawing refers to it.
    const std::string png = qm::svg::svg_to_png(halves("4", "4", false), 0, 0)->png;
    std::ofstream(dir / "red.png", std::ios::binary) << png;
    const std::string data = "data:image/png;base64," + qm::base64::encode(png);
    // The first two cases name a file that does exist, so an empty result means it was not loaded,
    // not that it was missing.
    struct Case {
        std::string href;
        bool drawn;
    } cases[] = {
        {"file://" + (dir / "red.png").string(), false},
        {(dir / "red.png").string(), false},
        {"red.png", false},
        {data, true},
    };
    for (const auto& c : cases) {
        Decoded d = render("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "width='4' height='4'><image width='4' height='4' xlink:href='" + c.href + "'/></svg>");
        // A refused image is no error: render() still expects success and the output is just
        // empty. The reference is cut to 60 characters to keep the base64 text out of the message.
        EXPECT_EQ(d.painted() > 0, c.drawn) << c.href.substr(0, 60);
    }
}

TEST(SvgToPng, OutputsWiderThanCairosSurfacesAreDrawnInTiles) {
    Decoded d = render(halves("40000", "1", true));
    ASSERT_EQ(d.image.width, 40000u);
    ASSERT_EQ(d.image.height, 1u);
    // Columns 19999 and 20000 lie on either side of the colour border; 32766 and 32767 lie around
    // 32767, the widest image surface cairo accepts.
    for (uint32_t x : {0u, 19999u}) EXPECT_EQ(d.at(x, 0), kRed) << x;
    for (uint32_t x : {20000u, 32766u, 32767u, 39999u}) EXPECT_EQ(d.at(x, 0), kBlue) << x;
    // Forty stripes of 1000 pixels, alternately opaque and half transparent:
    // every pixel lands where the drawing puts it, across the tile edges too.
    std::string stripes = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 2'>";
    // One viewBox unit covers 1000 output pixels, so stripe i fills columns i * 1000 to i * 1000 +
    // 999. The fill is the default black, and alpha alone tells the stripes apart.
    for (int i = 0; i < 40; ++i) {
        stripes += "<rect x='" + std::to_string(i) + "' width='1' height='2' fill-opacity='" + (i % 2 ? "0.5" : "1") + "'/>";
    }
    Decoded striped = render(stripes + "</svg>", 40000, 2);
    for (uint32_t x = 0; x < 40000; ++x) {
        const uint8_t alpha = striped.at(x, 1).a;
        // Column 33500 is in stripe 33, which is odd, so alpha 128 is expected. A gap between
        // tiles would read 0, and a half transparent column painted twice about 192. ASSERT stops
        // at the first wrong column instead of reporting thousands.
        ASSERT_NEAR(alpha, (x / 1000) % 2 ? 128 : 255, 1) << "x " << x;
    }
}

// A width of 0.5 is truncated to 0, which leaves no buffer to create. 32768 x 32768 x 4 bytes is
// 2^32, which wraps to 0 in 32 bits, and the largest request overflows 64 bits as well; both must
// come back as errors.
TEST(SvgToPng, FailuresOfTheParserAndTheBuffer) {
    struct Case {
        std::string svg;
        uint32_t width, height;
        std::string error_start;  // empty: the parser's own message
    } cases[] = {
        {"this is not xml", 0, 0, ""},
        {"", 0, 0, ""},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='0.5' height='10'/>", 0, 0, "Failed to create"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", 32768, 32768, "Failed to create"},  // 4 GiB
        {"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", 4294967295u, 4294967295u, "Failed to create"},
    };
    for (const auto& c : cases) {
        auto rendered = qm::svg::svg_to_png(c.svg, c.width, c.height);
        ASSERT_FALSE(rendered.ok()) << c.svg;
        EXPECT_FALSE(rendered.error().empty());
        // rfind with position 0 matches at the start alone, so 0 means the message begins with the
        // prefix. The parser's wording is not pinned down, just that it is not the buffer error.
        if (c.error_start.empty()) {
            EXPECT_NE(rendered.error().rfind("Failed to create", 0), 0u) << rendered.error();
        } else {
            EXPECT_EQ(rendered.error().rfind(c.error_start, 0), 0u) << rendered.error();
        }
    }
}

TEST(SvgCommands, RawSvgAnswersTheBytesAsNumbers) {
    auto answer = qm::command_router::route("image.svg_to_png", {{"svg", halves("20", "10", false)}, {"width", 40}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The answer is compared as compact text, so the order of the keys counts too. The height was
    // not requested and is the drawing's own 10.
    const std::string text = qm::to_compact(answer->to_json());
    EXPECT_EQ(text.rfind(R"({"content":{"data":[137,80,78,71,13,10,26,10,)", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find(R"(],"height":10,"width":40},"message":"","output_paths":[],"status":"ok"})"), std::string::npos);
    EXPECT_TRUE(answer->output_paths.empty());

    // An absent value, a number and a null give the same message, so callers cannot tell a wrong
    // type from a missing parameter.
    for (const qm::Json& params : {qm::Json::object(), qm::Json{{"svg", 42}}, qm::Json{{"svg", nullptr}}}) {
        auto missing = qm::command_router::route("image.svg_to_png", params);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error(), "Missing 'svg' parameter");
    }
    auto empty = qm::command_router::route("image.svg_to_png", {{"svg", ""}});
    EXPECT_FALSE(empty.ok());  // passes the parameter check, fails in the parser
}

TEST(SvgCommands, FileToFile) {
    qmtest::TempDir dir;
    std::ofstream(dir / "in.svg") << halves("30", "20", false);
    // The output file exists beforehand, so decoding it later proves that the old content was
    // replaced.
    std::ofstream(dir / "keep.png") << "old";
    // The byte E9 followed by "<" is not valid UTF-8.
    std::ofstream(dir / "latin1.svg") << "<svg xmlns='http://www.w3.org/2000/svg'><title>caf\xe9</title></svg>";

    auto ok = qm::command_router::route("file.svg_to_png", {{"input_file", (dir / "in.svg").string()},
                                                            {"output_file", (dir / "keep.png").string()},
                                                            {"height", 40}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->output_paths, std::vector<std::string>{(dir / "keep.png").string()});
    EXPECT_TRUE(ok->content.is_null());
    Decoded d = decode(read_bytes(dir / "keep.png"));
    EXPECT_EQ(d.image.width, 30u);
    EXPECT_EQ(d.image.height, 40u);

    // The first two cases use the near-miss keys input_path and output_path, which must not be
    // taken as other spellings.
    struct Case {
        qm::Json params;
        std::string error;
    } cases[] = {
        {{{"input_path", (dir / "in.svg").string()}, {"output_file", (dir / "x.png").string()}},
         "Missing parameter: input_file"},
        {{{"input_file", (dir / "in.svg").string()}, {"output_path", (dir / "x.png").string()}},
         "Missing parameter: output_file"},
        {{{"input_file", (dir / "missing.svg").string()}, {"output_file", (dir / "x.png").string()}},
         "No such file or directory (os error 2)"},
        {{{"input_file", (dir / "in.svg").string()}, {"output_file", (dir / "no-folder" / "x.png").string()}},
         "No such file or directory (os error 2)"},
        {{{"input_file", (dir / "latin1.svg").string()}, {"output_file", (dir / "x.png").string()}},
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto answer = qm::command_router::route("file.svg_to_png", c.params);
        ASSERT_FALSE(answer.ok()) << c.params.dump();
        EXPECT_EQ(answer.error(), c.error) << c.params.dump();
    }
    // A failed conversion leaves no output behind and does not create the missing parent folder.
    EXPECT_FALSE(fs::exists(dir / "x.png"));
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

// C file functions end a path at the first NUL. Cut there, the inputs would name the existing
// in.svg and in.png and the commands would succeed on a path other than the one given.
TEST(ImageCommands, PathsHoldingNulAreRefused) {
    qmtest::TempDir dir;
    std::ofstream(dir / "in.svg") << halves("30", "20", false);
    fs::copy_file(fs::path(QM_TEST_DATA_DIR) / "pngsuite" / "png" / "basn0g08.png", dir / "in.png");
    // The explicit length is needed: built from the bare literal, the string would end at the NUL
    // and be empty.
    const std::string nul("\0.png", 5);
    struct Case {
        const char* command;
        std::string input, output;
    } cases[] = {
        {"file.svg_to_png", (dir / "in.svg").string(), (dir / "out").string() + nul},
        {"file.svg_to_png", (dir / "in.svg").string() + nul, (dir / "out.png").string()},
        {"file.image.png_optimize", (dir / "in.png").string(), (dir / "out").string() + nul},
        {"file.image.png_optimize", (dir / "in.png").string() + nul, (dir / "out.png").string()},
    };
    for (const auto& c : cases) {
        auto answer = qm::command_router::route(c.command, {{"input_file", c.input}, {"output_file", c.output}});
        ASSERT_FALSE(answer.ok()) << c.command;
        EXPECT_NE(answer.error().find("NUL"), std::string::npos) << answer.error();
    }
    // "out" is the name a cut output path would have written to.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}
