// resize_rgba: the refusals, flat colour kept through any scale, and
// premultiplied filtering (a transparent pixel lends no colour).
#include <gtest/gtest.h>

#include "thelib/image/image_resize.hpp"
#include "thelib/image/image_rmbg.hpp"

using qm::image::Image;
using qm::image::Layout;

namespace {

Image filled(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
    Image img{w, h, Layout::Rgba8, {}};
    // Pixels are packed with no row padding. The size_t cast widens the product before two large
    // sides can wrap in 32 bits.
    for (size_t i = 0; i < size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), rgba.begin(), rgba.end());
    return img;
}

TEST(ResizeRgba, RefusesEmptySizes) {
    struct Case {
        uint32_t sw, sh, tw, th;
        const char* error;
    } cases[] = {
        {0, 4, 2, 2, "Incorrect image width"},
        {4, 0, 2, 2, "Incorrect image height"},
        {4, 4, 0, 2, "Incorrect target image width"},
        {4, 4, 2, 0, "Incorrect target image height"},
    };
    // Each case has a single zero side, so the message tells which check answered.
    for (const auto& c : cases) {
        // The buffer fits the stated sides, 64 bytes for 4 x 4 and none when a side is 0, so a
        // wrong pixel count can't be the cause of the refusal.
        Image img{c.sw, c.sh, Layout::Rgba8, std::vector<uint8_t>(size_t(c.sw) * c.sh * 4)};
        auto out = qm::image::resize_rgba(img, c.tw, c.th);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), c.error);
    }
}

TEST(ResizeRgba, FlatColourStaysFlatAtAnyScale) {
    const Image src = filled(37, 11, {200, 100, 7, 255});
    // One pixel, a large stretch, width down with height up, and the unchanged size. Filter
    // weights that didn't sum to one would shift the colour in at least one of them.
    for (auto [w, h] : {std::pair{1u, 1u}, {1024u, 1024u}, {5u, 300u}, {37u, 11u}}) {
        auto out = qm::image::resize_rgba(src, w, h);
        ASSERT_TRUE(out.ok()) << out.error();
        ASSERT_EQ(out->size(), size_t(w) * h * 4);
        for (size_t i = 0; i < out->size(); i += 4) {
            // ASSERT stops at the first wrong byte; the 1024 x 1024 case alone compares over four
            // million.
            ASSERT_EQ((*out)[i], 200);
            ASSERT_EQ((*out)[i + 1], 100);
            ASSERT_EQ((*out)[i + 2], 7);
            ASSERT_EQ((*out)[i + 3], 255);
        }
    }
}

TEST(ResizeRgba, TransparentPixelsLendNoColour) {
    // Opaque blue beside fully transparent red: every blended pixel stays
    // pure blue, only its alpha falls; the transparent side is all zeros.
    Image src = filled(8, 2, {0, 0, 255, 255});
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 4; x < 8; ++x) std::copy_n(std::array<uint8_t, 4>{255, 0, 0, 0}.begin(), 4, &src.pixels[(y * 8 + x) * 4]);
    // Each output pixel spans 8 / 3, about 2.67 columns. The middle one covers 2.67 to 5.33 and so
    // straddles the colour edge at column 4.
    auto out = qm::image::resize_rgba(src, 3, 1);
    ASSERT_TRUE(out.ok());
    const auto& px = *out;
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(px[4], 0);  // the middle pixel: no red however much alpha it lost
    // Dividing the blended blue by the blended alpha undoes the premultiplying: at half coverage
    // both are about 128, which gives 255 again.
    EXPECT_EQ(px[6], 255);
    EXPECT_GT(px[7], 0);
    EXPECT_LT(px[7], 255);
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 8, px.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ResizeRgba, ShortcutsAgreeWithTheRgbaPath) {
    // An RGB picture and one grey channel give what their RGBA forms give.
    Image rgb{13, 7, Layout::Rgb8, {}};
    // The values stay below 251, so the cast loses nothing, and neighbouring samples differ enough
    // to show a mixed-up channel.
    for (size_t i = 0; i < 13 * 7 * 3; ++i) rgb.pixels.push_back(uint8_t(i * 37 % 251));
    Image rgba{13, 7, Layout::Rgba8, {}};
    std::vector<uint8_t> grey;
    for (size_t i = 0; i < 13 * 7; ++i) {
        // With alpha 255 premultiplying changes nothing, so both layouts must agree byte for byte.
        rgba.pixels.insert(rgba.pixels.end(), {rgb.pixels[i * 3], rgb.pixels[i * 3 + 1], rgb.pixels[i * 3 + 2], 255});
        grey.push_back(rgb.pixels[i * 3]);
    }
    for (auto [w, h] : {std::pair{5u, 3u}, {40u, 29u}}) {
        auto a = qm::image::resize_rgba(rgb, w, h);
        auto b = qm::image::resize_rgba(rgba, w, h);
        auto g = qm::image::resize_grey(grey, 13, 7, w, h);
        ASSERT_TRUE(a.ok() && b.ok() && g.ok());
        EXPECT_EQ(*a, *b);
        // The grey plane was copied from red, hence the comparison with byte 0 of each RGBA pixel.
        for (size_t i = 0; i < size_t(w) * h; ++i) ASSERT_EQ((*g)[i], (*b)[i * 4]) << i;
    }
}

TEST(RmbgMask, NormalisesTheModelsPlane) {
    using qm::image_rmbg::normalise_mask;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lowest value maps to 0 and the highest to 255; 0.5 lies halfway, at 127.5, and comes out
    // as 127.
    EXPECT_EQ(normalise_mask(std::vector<float>{0.2f, 0.5f, 0.8f}), (std::vector<uint8_t>{0, 127, 255}));
    // A flat plane has no range to divide by and must give zeros.
    EXPECT_EQ(normalise_mask(std::vector<float>{3, 3, 3}), (std::vector<uint8_t>{0, 0, 0}));
    // NaN takes no part in finding the range, here -1 to 1, and is itself written as 0.
    EXPECT_EQ(normalise_mask(std::vector<float>{-1, nan, 1}), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(normalise_mask(std::vector<float>{nan, nan}), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
