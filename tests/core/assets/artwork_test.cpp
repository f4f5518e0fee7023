// The committed artwork read back by libpng: the logo, the icon PNGs and the images inside the
// ICO; the ICNS container's structure.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/assets/files.h"

namespace {

using hlasivo::testing::readFile;
using hlasivo::testing::sourcePath;

// A decoded image. The defaults of -1 are not valid libpng values, so an unfilled field can't pass
// for a real colour type or interlace method.
struct Png {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = -1, interlace = -1;
  std::size_t rowBytes = 0;
  std::vector<unsigned char> pixels;  // decoded rows, as stored
};

// A read cursor over bytes it does not own; the string must stay alive and unchanged until
// decoding is over.
struct Source {
  const std::string* bytes;
  std::size_t offset;
};

// Read callback for libpng, which keeps no position of its own here, so the offset moves on with
// each successful read. png_error does not return: it jumps back to the setjmp in decode, and the
// copy below is not reached with too few bytes left.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->offset + length > source->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, source->bytes->data() + source->offset, length);
  source->offset += length;
}

// Everything between setjmp and a libpng error lives in `out`, which outlives the jump.
bool decode(png_structp png, png_infop info, Png* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colorType, &out->interlace, nullptr,
               nullptr);
  // Has to come before png_read_update_info, so that the row layout takes it into account.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Asked after the update, because that is when the final row layout is known; the buffer below
  // is sized from it.
  out->rowBytes = png_get_rowbytes(png, info);
  out->pixels.resize(out->rowBytes * out->height);
  std::vector<png_bytep> rows(out->height);
  // The row pointers point into the single pixel block, so it must have its full size before this
  // loop and must not be resized until the image is read.
  for (png_uint_32 y = 0; y < out->height; ++y) rows[y] = out->pixels.data() + y * out->rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

// Reads and fully decodes a PNG; nothing on any error.
std::optional<Png> readPng(const std::string& bytes) {
  // The length check comes first because png_sig_cmp reads eight bytes. The signature is only
  // peeked at: the source below starts at offset 0, so libpng reads it again itself.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures, that of the read struct and that of the info struct; the
  // destroy call copes with a null png.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  Source source{&bytes, 0};
  png_set_read_fn(png, &source, &readFromMemory);
  Png out;
  const bool ok = decode(png, info, &out);
  // Runs for good and bad images alike, since decode turns a libpng jump into a plain false.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return out;
}

// The ASSERT leaves just this helper, so a caller that loops over several images goes on to the
// next one after an undecodable file.
void expectRgbaSquare(const std::string& bytes, png_uint_32 size) {
  const std::optional<Png> png = readPng(bytes);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, size);
  EXPECT_EQ(png->height, size);
  EXPECT_EQ(png->bitDepth, 8);
  EXPECT_EQ(png->colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(png->interlace, PNG_INTERLACE_NONE);
}

TEST(Artwork, LogoIsAnOpaqueRgbPngOfTheMark) {
  const std::optional<Png> png = readPng(readFile(sourcePath("web/logo.png")));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 1024u);
  EXPECT_EQ(png->height, 1024u);
  EXPECT_EQ(png->bitDepth, 8);
  EXPECT_EQ(png->colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png->interlace, PNG_INTERLACE_NONE);

  // Relies on the 8-bit RGB format checked above, three bytes to a pixel. With rows of 3072 bytes,
  // pixel (1023, 1023) starts at 1023 * 3072 + 3069 = 3145725, the last three bytes of the 3145728
  // in the image.
  const auto pixel = [&](std::size_t x, std::size_t y) {
    const unsigned char* p = png->pixels.data() + y * png->rowBytes + x * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{0x06, 0x0b, 0x13}));  // navy background to the corners
  EXPECT_EQ(pixel(1023, 1023), (std::vector<int>{0x06, 0x0b, 0x13}));
  EXPECT_EQ(pixel(512, 512), (std::vector<int>{0x00, 0xd2, 0xff}));  // the cyan mark in the middle
}

TEST(Artwork, IconPngs) {
  const std::pair<const char*, png_uint_32> cases[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& [file, size] : cases) {
    SCOPED_TRACE(file);
    expectRgbaSquare(readFile(sourcePath(file)), size);
  }
}

// Little-endian, as ICO stores its numbers: bytes 20 00 give 32. The casts keep bytes from 0x80 up
// from being sign-extended. There is no bounds check, so callers test the size first.
std::uint32_t le16(const std::string& b, std::size_t i) {
  return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}
std::uint32_t le32(const std::string& b, std::size_t i) { return le16(b, i) | (le16(b, i + 2) << 16); }
// Big-endian, as ICNS stores its lengths. The top byte is widened to 32 unsigned bits before the
// shift, since a shift by 24 could overflow a signed int.
std::uint32_t be32(const std::string& b, std::size_t i) {
  return (std::uint32_t(static_cast<unsigned char>(b[i])) << 24) | (static_cast<unsigned char>(b[i + 1]) << 16) |
         (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
}

TEST(Artwork, IcoHoldsSixPngCompressedRgbaImages) {
  const std::string ico = readFile(sourcePath("icons/icon.ico"));
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);  // an icon, not a cursor
  // The images must also appear in this order, as entry i is compared with sizes[i].
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(le16(ico, 4), 6u);
  // A 6-byte header and six 16-byte entries, 102 bytes, must be there before the loop indexes into
  // them.
  ASSERT_GE(ico.size(), 6u + 16u * 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::size_t entry = 6 + 16 * i;
    // The directory keeps a side in one byte, so 256 does not fit and is written as 0.
    const std::uint32_t dim = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(static_cast<unsigned char>(ico[entry]), dim);
    EXPECT_EQ(static_cast<unsigned char>(ico[entry + 1]), dim);
    EXPECT_EQ(le16(ico, entry + 4), 1u);   // planes
    EXPECT_EQ(le16(ico, entry + 6), 32u);  // bits per pixel
    const std::uint32_t bytes = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    // Added in 64 bits, so that a huge offset and length can't wrap round to a small sum and pass.
    ASSERT_LE(std::uint64_t(offset) + bytes, ico.size());
    expectRgbaSquare(ico.substr(offset, bytes), sizes[i]);
  }
}

TEST(Artwork, IcnsContainerIsWellFormed) {
  const std::string icns = readFile(sourcePath("icons/icon.icns"));
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 8 <= icns.size()) {
    const std::uint32_t length = be32(icns, at + 4);  // type, then length with the header
    // A length below 8 would not even cover the element's own header, and 0 would keep the loop on
    // the same spot for ever.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    types.push_back(icns.substr(at, 4));
    at += length;
  }
  // Catches one to seven stray bytes at the end, which are too few for the loop to read as a
  // header.
  EXPECT_EQ(at, icns.size());
  for (const char* type : {"is32", "il32", "it32", "ic08", "ic10"})  // 16, 32, 128, 256 and 1024 pixels
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

}  // namespace
