/*
 * Converts between PNG byte strings and RGBA pixels, using zlib for the compressed part only; the
 * chunk layout and row filters are handled here. Decoding gathers the chunks, inflates the joined
 * image data, undoes each row's filter and widens the pixels to four channels. Encoding runs the
 * other way with unfiltered rows. Cropping works on the decoded pixels, whose array must hold
 * width * height * 4 bytes.
 */
#include "tests/support/png_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace pairpot::testing {

namespace {

// The bytes go through uint8_t first, since a signed char of 0x80 or more would otherwise set the
// higher bits too. The caller sees to it that four bytes are there.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

}  // namespace

Image DecodePng(const std::string& png) {
  Image image;
  if (png.size() < 8 || png.compare(1, 3, "PNG") != 0) return image;
  int depth = 0, colour = 0, interlace = 0;
  std::string compressed;
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian(png, at + 8));
      image.height = static_cast<int>(BigEndian(png, at + 12));
      depth = uint8_t(png[at + 16]);
      colour = uint8_t(png[at + 17]);
      interlace = uint8_t(png[at + 20]);
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so it can be inflated only once
      // they are joined.
      compressed += png.substr(at + 8, length);
    }
    // The 12 bytes are the length, type and CRC fields around the data. An IHDR at 8 with 13 data
    // bytes puts the next chunk at 33.
    at += 12 + length;
  }
  // Colour type 6 is RGBA and 2 is RGB. Other types get 0 channels and are turned down below, as
  // is a file without an IHDR, whose depth stays 0.
  const int channels = colour == 6 ? 4 : colour == 2 ? 3 : 0;
  if (depth != 8 || channels == 0 || interlace != 0) return {};
  const size_t stride = static_cast<size_t>(image.width) * channels;
  // Each row is stored with one filter byte in front, hence stride + 1.
  std::vector<uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK)
    return {};
  std::vector<uint8_t> pixels(stride * image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* row = &pixels[y * stride];
    const uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // The neighbours are the same channel of the pixel to the left (a), above (b) and above left
      // (c), taken as 0 outside the image. They come from rows already decoded, so the order must
      // stay top to bottom and left to right.
      const int a = i >= size_t(channels) ? row[i - channels] : 0, b = up ? up[i] : 0,
                c = up && i >= size_t(channels) ? up[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          // The Paeth filter takes the neighbour closest to a + b - c, ties going to a, then b.
          // With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is used.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
      }
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      row[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  // Filling with 255 first leaves RGB pixels opaque, since the copy below writes only three of
  // their four bytes.
  image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4, 255);
  for (size_t p = 0; p < size_t(image.width) * image.height; ++p)
    for (int k = 0; k < channels; ++k) image.rgba[p * 4 + k] = pixels[p * channels + k];
  return image;
}

namespace {

void Chunk(std::string& png, const char* type, const std::string& data) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((length >> shift) & 0xFF);
  // The CRC covers the type and the data but not the length, which counts the data alone.
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  const uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
}

}  // namespace

std::string EncodePng(const Image& image) {
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    // Filter type 0: the row's bytes follow as they are.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&image.rgba[size_t(y) * image.width * 4]),
               size_t(image.width) * 4);
  }
  uLongf size = compressBound(raw.size());
  std::string compressed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  compressed.resize(size);
  std::string header;
  for (uint32_t v : {uint32_t(image.width), uint32_t(image.height)})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", compressed);
  Chunk(png, "IEND", "");
  return png;
}

Image Crop(const Image& image, int left, int top, int width, int height) {
  Image part;
  left = std::max(0, left);
  top = std::max(0, top);
  // The size is cut at the right edge: width 20 from column 90 of a 100-pixel row gives 10. A
  // start beyond the edge gives 0, not a negative size.
  part.width = std::max(0, std::min(width, image.width - left));
  part.height = std::max(0, std::min(height, image.height - top));
  part.rgba.resize(size_t(part.width) * part.height * 4);
  for (int y = 0; y < part.height; ++y)
    std::copy_n(&image.rgba[(size_t(top + y) * image.width + left) * 4], size_t(part.width) * 4,
                &part.rgba[size_t(y) * part.width * 4]);
  return part;
}

}  // namespace pairpot::testing
