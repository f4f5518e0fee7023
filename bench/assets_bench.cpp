// Serving an embedded file against plain copies of the same bytes: serving the logo should be
// little more than a copy (the embedded files stay decoded after their first request). Files
// of other tables, like the incompressible mebibyte, are decoded for every request.
#include <benchmark/benchmark.h>

#include <brotli/encode.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/assets/assets.h"

namespace {

using namespace hlasivo;

constexpr const char* kOrigin = "https://hlasivo.app";

HttpRequest request(const char* url) {
  HttpRequest r;
  r.method = "GET";
  r.url = url;
  return r;
}

const std::string& logoBytes() {
  static const std::string bytes = assets::find("/logo.png").value();
  return bytes;
}

void ServeLogo(benchmark::State& state) {
  const HttpRequest r = request("hlasivo://localhost/logo.png");
  for (auto _ : state) {
    HttpResponse response = assets::serve(r, kOrigin);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logoBytes().size()));
}
BENCHMARK(ServeLogo);

// The floor: the bytes copied into a buffer that already exists.
void MemcpyLogo(benchmark::State& state) {
  const std::string& logo = logoBytes();
  std::string buffer(logo.size(), '\0');
  for (auto _ : state) {
    std::memcpy(buffer.data(), logo.data(), logo.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logo.size()));
}
BENCHMARK(MemcpyLogo);

// A copy into a fresh buffer each time, as every request gets one.
void CopyLogoIntoFreshBuffer(benchmark::State& state) {
  const std::string& logo = logoBytes();
  for (auto _ : state) {
    std::string copy(logo);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logo.size()));
}
BENCHMARK(CopyLogoIntoFreshBuffer);

void ServeStartPage(benchmark::State& state) {
  const HttpRequest r = request("hlasivo://localhost/");
  for (auto _ : state) {
    HttpResponse response = assets::serve(r, kOrigin);
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(ServeStartPage);

// A mebibyte of incompressible bytes, the kind of file the encoder stores in brotli's uncompressed
// form (as a large, already compressed image would be): serving it should cost about one copy.
struct IncompressibleFile {
  std::string content;
  std::vector<unsigned char> stored;
  assets::StoredAsset entry;

  IncompressibleFile() : content(1 << 20, '\0') {
    std::mt19937_64 random(7);
    for (char& c : content) c = static_cast<char>(random());
    stored.resize(BrotliEncoderMaxCompressedSize(content.size()));
    std::size_t size = stored.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, stored.data());
    stored.resize(size);
    entry = {"/blob.bin", stored};
  }
};

const IncompressibleFile& incompressible() {
  static const IncompressibleFile file;
  return file;
}

void ServeIncompressibleMebibyte(benchmark::State& state) {
  const IncompressibleFile& file = incompressible();
  const HttpRequest r = request("hlasivo://localhost/blob.bin");
  for (auto _ : state) {
    HttpResponse response = assets::serve(r, kOrigin, assets::AssetTable(&file.entry, 1));
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.content.size()));
  state.counters["stored_bytes"] = static_cast<double>(file.stored.size());
}
BENCHMARK(ServeIncompressibleMebibyte);

void CopyMebibyteIntoFreshBuffer(benchmark::State& state) {
  const std::string& content = incompressible().content;
  for (auto _ : state) {
    std::string copy(content);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(CopyMebibyteIntoFreshBuffer);

}  // namespace

BENCHMARK_MAIN();
