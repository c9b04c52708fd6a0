// PNG pictures for tests that look at what a browser drew: Chromium's screenshots read, and
// small reference pictures written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pairpot::testing {

// RGBA pixels, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// An 8-bit, non-interlaced RGB or RGBA PNG; an empty image when it is anything else.
Image DecodePng(const std::string& png);

// An 8-bit RGBA PNG.
std::string EncodePng(const Image& image);

// The part of `image` inside the rectangle (cut at the image's edges).
Image Crop(const Image& image, int left, int top, int width, int height);

}  // namespace pairpot::testing
