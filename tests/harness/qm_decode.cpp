// qm-decode: loads one image with the program's loader and writes, for the
// tests that compare it with a reference decoder, a line "WIDTH HEIGHT
// LAYOUT" followed by the pixels as 8-bit RGBA. A failure writes the
// loader's error text to standard error and exits with status 1.
//   qm-decode PATH
#include <cstdio>
#include <iostream>

#include "thelib/image/image.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qm-decode PATH\n";
        return 2;
    }
    auto image = qm::image::load_image(argv[1]);
    if (!image.ok()) {
        std::cerr << image.error() << '\n';
        return 1;
    }
    auto rgba = qm::image::to_rgba8(*image);
    if (!rgba.ok()) {
        std::cerr << rgba.error() << '\n';
        return 1;
    }
    std::cout << image->width << ' ' << image->height << ' ' << int(image->layout) << '\n';
    std::cout.write(reinterpret_cast<const char*>(rgba->pixels.data()), std::streamsize(rgba->pixels.size()));
    return std::cout.good() ? 0 : 1;
}
