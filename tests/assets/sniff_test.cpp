// The content sniffer on sample files made by the real tools of each format (see samples/make.sh).
#include <gtest/gtest.h>

#include <string>

#include "core/assets/sniff.h"
#include "tests/assets/files.h"

namespace hlasivo::assets {
namespace {

using namespace std::string_view_literals;
using hlasivo::testing::readFile;
using hlasivo::testing::sourcePath;

// Each sample is read from disk and only its bytes reach the sniffer, so the extension in the
// table cannot help it; a wrong type means the content itself was misjudged.
TEST(Sniffer, RecognisesRealFiles) {
  // Several rows share a container and differ only further in: Ogg holds both `audio/ogg` and
  // `video/ogg`, RIFF holds WebP, WAV and AVI, and Matroska and WebM start with the same EBML
  // mark. A check of the leading bytes alone could not satisfy all of these rows.
  const std::pair<const char*, std::string_view> cases[] = {
      // images
      {"sample.png", "image/png"},
      {"sample.jpg", "image/jpeg"},
      {"sample.gif", "image/gif"},
      {"sample.webp", "image/webp"},
      {"sample.bmp", "image/bmp"},
      {"sample.ico", "image/vnd.microsoft.icon"},
      {"sample.tif", "image/tiff"},
      {"sample.avif", "image/avif"},
      // audio
      {"sample.mp3", "audio/mpeg"},
      {"sample-bare.mp3", "audio/mpeg"},
      {"sample.aac", "audio/aac"},
      {"sample.ogg", "audio/ogg"},
      {"sample.opus", "audio/ogg"},
      {"sample.flac", "audio/flac"},
      {"sample.wav", "audio/wav"},
      {"sample.aiff", "audio/aiff"},
      {"sample.m4a", "audio/mp4"},
      // video
      {"sample.mp4", "video/mp4"},
      {"sample.mov", "video/quicktime"},
      {"sample.3gp", "video/3gpp"},
      {"sample.webm", "video/webm"},
      {"sample.mkv", "video/x-matroska"},
      {"sample.avi", "video/x-msvideo"},
      {"sample.flv", "video/x-flv"},
      {"sample.mpg", "video/mpeg"},
      {"sample.ts", "video/mp2t"},
      {"sample.ogv", "video/ogg"},
      // fonts
      {"sample.woff", "font/woff"},
      {"sample.woff2", "font/woff2"},
      {"sample.ttf", "font/ttf"},
      {"sample.otf", "font/otf"},
      // archives
      {"sample.zip", "application/zip"},
      {"sample.gz", "application/gzip"},
      {"sample.7z", "application/x-7z-compressed"},
      {"sample.tar", "application/x-tar"},
      {"sample.bz2", "application/x-bzip2"},
      {"sample.xz", "application/x-xz"},
      {"sample.zst", "application/zstd"},
      // documents
      {"sample.pdf", "application/pdf"},
      {"sample.rtf", "application/rtf"},
      {"sample.ps", "application/postscript"},
  };
  // A mismatch does not end the loop, so one run reports every failing sample, each by its file
  // name.
  for (const auto& [file, type] : cases)
    EXPECT_EQ(sniffMediaType(readFile(sourcePath(std::string("tests/assets/samples/") + file))), type) << file;
}

// Inputs are written inline here, to pin down leading white space, letter case, byte order marks
// and content that ends early.
TEST(Sniffer, TextAndShortInputs) {
  // Rows with a NUL inside need the `sv` suffix: a plain literal would be measured up to the first
  // NUL, leaving 6 of the 10 bytes of the first RAR row. A `\x` escape also swallows any hex
  // digits after it, so the text behind a mark has to start with another character, as the "p" of
  // "plain" does.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<!DOCTYPE html>\n<html>", "text/html"},
      {" \t\r\n\f<!doctype HTML>", "text/html"},
      {"<html lang=\"cs\">", "text/html"},
      {"<HEAD>", "text/html"},
      {"<body class=x>", "text/html"},
      {"<script>1</script>", "text/html"},
      {"<p>text", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<htmlx>", ""},
      {"<a", ""},  // no end of tag yet
      {"x<html>", ""},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"\xEF\xBB\xBFplain", "text/plain"},
      {"\xFF\xFEp\0"sv, "text/plain"},
      {"plain words", ""},
      {"BMW parts list, page one", ""},  // "BM" alone is no bitmap
      {"", ""},
      {"\xFF", ""},
      {"\x89PNG", ""},  // cut short
      // Debian has no tool that writes RAR; these are the two published signatures.
      {"Rar!\x1A\x07\0\xCF\x90\x73"sv, "application/vnd.rar"},
      {"Rar!\x1A\x07\1\0\x33\x92"sv, "application/vnd.rar"},
  };
  // The failing content is printed as raw bytes, so rows with control characters may look odd in
  // the log.
  for (const auto& [content, type] : cases) EXPECT_EQ(sniffMediaType(content), type) << content;
}

}  // namespace
}  // namespace hlasivo::assets
