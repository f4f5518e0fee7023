/*
 * Names the media type of a file from its leading bytes. sniffMediaType() wraps the content in a
 * Bytes view and tries signatures in a fixed order where the first match wins: fixed signatures
 * and containers first, the short MPEG frame patterns late, markup and byte order marks last.
 * Helpers for shared containers look further in to tell the formats apart. Nothing is copied or
 * kept between calls, and an empty result means that no type was recognised.
 */
#include "core/assets/sniff.h"

#include <cstddef>
#include <cstdint>

namespace hlasivo::assets {

namespace {

using namespace std::string_view_literals;

// at() and the integer readers do not check bounds, so callers must test the size first; has()
// checks for itself. The cast in at() keeps bytes from 0x80 up from turning negative where char is
// signed. Bytes 34 12 read as 0x1234 through u16le() and 0x3412 through u16be().
struct Bytes {
  std::string_view data;

  std::size_t size() const { return data.size(); }
  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(data[i]); }
  bool has(std::size_t offset, std::string_view sig) const {
    return data.size() >= offset + sig.size() && data.compare(offset, sig.size(), sig) == 0;
  }
  std::uint32_t u16le(std::size_t i) const { return at(i) | (std::uint32_t(at(i + 1)) << 8); }
  std::uint32_t u16be(std::size_t i) const { return (std::uint32_t(at(i)) << 8) | at(i + 1); }
  std::uint32_t u32le(std::size_t i) const { return u16le(i) | (u16le(i + 2) << 16); }
  std::uint32_t u32be(std::size_t i) const { return (u16be(i) << 16) | u16be(i + 2); }
};

// RIFF container: the form type at offset 8 names the format.
std::string_view riff(const Bytes& b) {
  if (b.has(8, "WEBP"sv)) return "image/webp";
  if (b.has(8, "WAVE"sv)) return "audio/wav";
  if (b.has(8, "AVI "sv)) return "video/x-msvideo";
  return {};
}

// ISO base media file ("ftyp" box first): the brands tell image, audio and video apart.
std::string_view isoMedia(const Bytes& b) {
  const std::string_view major = b.data.substr(8, 4);
  std::size_t boxEnd = b.u32be(0);
  // The declared box size may exceed the content, so it is clamped. Compatible brands start at 16,
  // after the major brand and the minor version: a 32-byte box has them at 16, 20, 24 and 28. They
  // are searched before the still-image list below, since an AVIF file may carry "mif1" as its
  // major brand.
  if (boxEnd > b.size()) boxEnd = b.size();
  bool avif = major == "avif"sv || major == "avis"sv;
  for (std::size_t i = 16; !avif && i + 4 <= boxEnd; i += 4) {
    const std::string_view brand = b.data.substr(i, 4);
    avif = brand == "avif"sv || brand == "avis"sv;
  }
  if (avif) return "image/avif";
  // Other still-image brands of the same container are not ours to name.
  for (std::string_view still : {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv})
    if (major == still) return {};
  if (major == "M4A "sv || major == "M4B "sv || major == "M4P "sv || major == "F4A "sv) return "audio/mp4";
  if (major == "qt  "sv) return "video/quicktime";
  if (major.substr(0, 3) == "3gp"sv) return "video/3gpp";
  if (major.substr(0, 3) == "3g2"sv) return "video/3gpp2";
  return "video/mp4";
}

// Matroska and WebM share the EBML header; its DocType element (id 0x4282) names which one.
std::string_view ebml(const Bytes& b) {
  const std::size_t limit = b.size() < 64 ? b.size() : 64;
  for (std::size_t i = 4; i + 3 <= limit; ++i) {
    if (b.at(i) != 0x42 || b.at(i + 1) != 0x82) continue;
    const unsigned char sizeByte = b.at(i + 2);
    if ((sizeByte & 0x80) == 0) break;  // only the one-byte size form is expected here
    // The low seven bits hold the length: 0x84 means four bytes, enough for "webm". The loop bound
    // keeps i + 3 within the content, and substr() clips a name that runs past the end.
    const std::string_view docType = b.data.substr(i + 3, sizeByte & 0x7F);
    if (docType == "webm"sv) return "video/webm";
    break;
  }
  return "video/x-matroska";
}

// Ogg: the first packet begins after the 27-byte page header and its segment table.
std::string_view ogg(const Bytes& b) {
  if (b.size() < 27) return "application/ogg";
  // Byte 26 counts the segment table's one-byte entries, so a table of one entry puts the packet
  // at 28. A packet start beyond the content matches nothing and leaves the general type.
  const std::size_t packet = 27 + b.at(26);
  if (b.has(packet, "\x80theora"sv)) return "video/ogg";
  if (b.has(packet, "\x01vorbis"sv) || b.has(packet, "OpusHead"sv) ||
      b.has(packet,
            "\x7F"
            "FLAC"sv) ||
      b.has(packet, "Speex   "sv))
    return "audio/ogg";
  return "application/ogg";
}

// MPEG audio frame header of layer III, or an AAC frame header (ADTS), at the very start.
std::string_view mpegAudioFrame(const Bytes& b) {
  if (b.size() < 4 || b.at(0) != 0xFF) return {};
  const unsigned char b1 = b.at(1), b2 = b.at(2);
  // The mask keeps the sync bits and the layer bits, which are zero in ADTS. 0xF1 gives 0xF0 and
  // passes; 0xFB, common in MP3, gives 0xF2 and goes on to the layer III tests.
  if ((b1 & 0xF6) == 0xF0 && ((b2 >> 2) & 0x0F) < 13) return "audio/aac";
  const bool sync = (b1 & 0xE0) == 0xE0;
  const bool version = ((b1 >> 3) & 0x03) != 0x01;  // 01 is reserved
  const bool layer3 = ((b1 >> 1) & 0x03) == 0x01;
  const bool bitrate = (b2 >> 4) != 0x0F;
  const bool rate = ((b2 >> 2) & 0x03) != 0x03;
  if (sync && version && layer3 && bitrate && rate) return "audio/mpeg";
  return {};
}

bool bmp(const Bytes& b) {
  // "BM" alone could begin ordinary text, so the reserved words and the header size must fit too.
  // The 18 bytes are the 14-byte file header and the size field after it.
  if (b.size() < 18 || !b.has(0, "BM"sv)) return false;
  if (b.u32le(6) != 0) return false;  // two reserved words
  switch (b.u32le(14)) {              // size of the bitmap information header
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: return true;
    default: return false;
  }
}

// The sv suffix keeps the zero bytes in the signature; as a plain C string it would end at once
// and match everything. 22 bytes hold the header and one directory entry.
bool icon(const Bytes& b) { return b.size() >= 22 && b.has(0, "\0\0\1\0"sv) && b.u16le(4) > 0 && b.at(9) == 0; }

bool trueType(const Bytes& b) {
  if (b.size() < 12 || !b.has(0, "\0\1\0\0"sv)) return false;
  const std::uint32_t tables = b.u16be(4);
  return tables > 0 && tables < 256;
}

bool bzip2(const Bytes& b) {
  if (b.size() < 10 || !b.has(0, "BZh"sv) || b.at(3) < '1' || b.at(3) > '9') return false;
  return b.has(4, "\x31\x41\x59\x26\x53\x59"sv) || b.has(4, "\x17\x72\x45\x38\x50\x90"sv);
}

bool mpegTransport(const Bytes& b) {
  // 0x47 is also the letter G, so three sync bytes one packet apart are required. The size test
  // makes index 376 readable.
  return b.size() > 2 * 188 && b.at(0) == 0x47 && b.at(188) == 0x47 && b.at(2 * 188) == 0x47;
}

bool isWhite(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// `upper` must already be in upper case: only `text` is folded, and only its ASCII letters.
bool startsWithIgnoreCase(std::string_view text, std::string_view upper) {
  if (text.size() < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Markup after leading white space: an HTML doctype or opening tag, or an XML declaration.
std::string_view markup(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhite(static_cast<unsigned char>(text[i]))) ++i;
  text.remove_prefix(i);
  static constexpr std::string_view htmlOpenings[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view opening : htmlOpenings) {
    // The strict comparison leaves a byte to test after the opening. That byte keeps "<body>" from
    // passing as "<B": an "o" follows, so the search goes on to "<BODY".
    if (text.size() > opening.size() && startsWithIgnoreCase(text, opening)) {
      const unsigned char next = static_cast<unsigned char>(text[opening.size()]);
      if (next == '>' || isWhite(next)) return "text/html";
    }
  }
  // An SVG file with an XML declaration would end here as text/xml, which is why mediaTypeFor()
  // does not sniff paths ending in ".svg".
  if (text.substr(0, 5) == "<?xml"sv) return "text/xml";
  return {};
}

}  // namespace

std::string_view sniffMediaType(std::string_view content) {
  const Bytes b{content};

  // images
  if (b.has(0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (b.has(0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (b.has(0, "GIF87a"sv) || b.has(0, "GIF89a"sv)) return "image/gif";
  if (bmp(b)) return "image/bmp";
  if (icon(b)) return "image/vnd.microsoft.icon";
  if (b.has(0, "II*\0"sv) || b.has(0, "MM\0*"sv)) return "image/tiff";

  // containers shared by several kinds
  if (b.size() >= 12 && b.has(0, "RIFF"sv)) {
    if (auto type = riff(b); !type.empty()) return type;
  }
  // Unlike RIFF above, this branch is final: a "heic" file returns empty here and no later
  // signature is tried.
  if (b.size() >= 12 && b.has(4, "ftyp"sv)) return isoMedia(b);
  if (b.has(0, "\x1A\x45\xDF\xA3"sv)) return ebml(b);
  if (b.has(0, "OggS"sv)) return ogg(b);

  // audio
  if (b.has(0, "ID3"sv)) return "audio/mpeg";
  if (b.has(0, "fLaC"sv)) return "audio/flac";
  if (b.size() >= 12 && b.has(0, "FORM"sv) && (b.has(8, "AIFF"sv) || b.has(8, "AIFC"sv))) return "audio/aiff";

  // video
  if (b.has(0, "FLV\x01"sv)) return "video/x-flv";
  if (b.has(0, "\0\0\1\xBA"sv) || b.has(0, "\0\0\1\xB3"sv)) return "video/mpeg";
  if (mpegTransport(b)) return "video/mp2t";

  // fonts
  if (b.has(0, "wOFF"sv)) return "font/woff";
  if (b.has(0, "wOF2"sv)) return "font/woff2";
  if (b.has(0, "OTTO"sv)) return "font/otf";
  if (b.has(0, "ttcf"sv)) return "font/collection";
  if (trueType(b)) return "font/ttf";

  // archives
  if (b.has(0, "PK\3\4"sv) || b.has(0, "PK\5\6"sv) || b.has(0, "PK\7\x08"sv)) return "application/zip";
  if (b.has(0, "\x1F\x8B\x08"sv)) return "application/gzip";
  if (b.has(0, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
  if (b.has(0, "Rar!\x1A\x07\0"sv) || b.has(0, "Rar!\x1A\x07\1\0"sv)) return "application/vnd.rar";
  if (bzip2(b)) return "application/x-bzip2";
  if (b.has(0,
            "\xFD"
            "7zXZ\0"sv))
    return "application/x-xz";
  if (b.has(0, "\x28\xB5\x2F\xFD"sv)) return "application/zstd";
  if (b.has(257, "ustar"sv)) return "application/x-tar";

  // documents
  if (b.has(0, "%PDF-"sv)) return "application/pdf";
  if (b.has(0, "{\\rtf"sv)) return "application/rtf";
  if (b.has(0, "%!PS"sv)) return "application/postscript";

  // frame headers without a container: checked late, their signatures are short
  if (auto type = mpegAudioFrame(b); !type.empty()) return type;

  // text
  if (auto type = markup(content); !type.empty()) return type;
  // FF FE gets this far because its layer bits are 11, not the 01 that mpegAudioFrame() wants.
  // mediaTypeFor() treats text/plain like no answer and goes by the extension.
  if (b.has(0, "\xEF\xBB\xBF"sv) || b.has(0, "\xFE\xFF"sv) || b.has(0, "\xFF\xFE"sv)) return "text/plain";
  return {};
}

}  // namespace hlasivo::assets
