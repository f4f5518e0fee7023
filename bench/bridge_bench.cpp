// The bridge's hot paths: a raw body through the custom protocol (which should cost little
// more than moving the bytes), a small JSON call on either transport, and event emission to
// a page.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/page_harness.h"
#include "bridge/json_body.h"

namespace hlasivo {
namespace {

// Echoes its raw body back.
struct EchoFamily : CommandFamily {
  bool handle(std::string_view, PageCall& call) override {
    if (auto* raw = std::get_if<RawBody>(&call.request.body))
      call.resolver->resolveRaw(std::move(raw->bytes));
    else
      call.resolver->resolve(std::get<Json>(call.request.body));
    return true;
  }
};

// The harness with an echo in place of the app family.
struct Harness : benchmarks::PageHarness {
  Harness() { bridge->addFamily("app", std::make_shared<EchoFamily>()); }
  HttpRequest request(std::string body, const char* type) {
    return PageHarness::request("plugin%3Aapp%7Cname", std::move(body), type);
  }
};

void BM_RawBodyRoundTrip(benchmark::State& state) {
  Harness h;
  const std::string body(size_t(state.range(0)), 'x');
  for (auto _ : state) {
    auto pending = h.view->request(protocol::ipcScheme, h.request(body, "application/octet-stream"));
    benchmark::DoNotOptimize(pending->response->body.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawBodyRoundTrip)->Arg(1 << 10)->Arg(10 << 20);

// The floor for the raw round trip: one copy of the body (the request is built from it).
void BM_CopyOfTheBody(benchmark::State& state) {
  const std::string body(size_t(state.range(0)), 'x');
  for (auto _ : state) {
    std::string copy = body;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyOfTheBody)->Arg(1 << 10)->Arg(10 << 20);

void BM_SmallJsonCall(benchmark::State& state) {
  Harness h;
  for (auto _ : state) {
    auto pending = h.view->request(protocol::ipcScheme, h.request(R"({"a":1,"b":"text"})", "application/json"));
    benchmark::DoNotOptimize(pending->response->body.data());
  }
}
BENCHMARK(BM_SmallJsonCall);

// The same call on the message transport, answered through the engine's reply channel.
void BM_SmallMessageCall(benchmark::State& state) {
  Harness h;
  const std::string text = R"({"cmd":"plugin:app|name","callback":1,"error":2,"__invokeKey":")" + h.key +
                           R"(","options":{"customProtocolIpcBlocked":true},"payload":{"a":1,"b":"text"}})";
  const std::string from = std::string("https://") + build::serviceHost + "/app";
  for (auto _ : state) {
    auto reply = h.view->postMessageWithReply(text, from);
    benchmark::DoNotOptimize(reply->text->data());
  }
}
BENCHMARK(BM_SmallMessageCall);

void BM_EmitToOnePage(benchmark::State& state) {
  Harness h;
  for (int i = 0; i < state.range(0); ++i)
    (void)h.bridge->events().listenFromPage("main", 0, "tray-mute-toggle", EventTarget::any(), uint32_t(i));
  for (auto _ : state) {
    (void)h.bridge->events().emit("tray-mute-toggle");
    h.view->clearScripts();
  }
}
BENCHMARK(BM_EmitToOnePage)->Arg(1)->Arg(100);

// A page's emission of a large event to its own listener, as the engine comparison's 1 MiB
// round trip makes it: the request on the custom protocol and the delivery script it leaves.
void BM_PageEmitsLargeEvent(benchmark::State& state) {
  Harness h;
  (void)h.bridge->events().listenFromPage("main", 0, "bench", EventTarget::any(), 7);
  std::string data = "[";
  for (int i = 0; data.size() < size_t(state.range(0)); ++i)
    data += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"participant-)" +
            std::to_string(i) + R"(","muted":false,"level":)" + std::to_string(i % 100) +
            R"(,"room":"general","note":"přítomen"})";
  data += "]";
  const std::string body = R"({"event":"bench","payload":{"mark":1,"data":)" + data + "}}";
  for (auto _ : state) {
    auto pending = h.view->request(protocol::ipcScheme, h.PageHarness::request("plugin%3Aevent%7Cemit", body));
    h.shell.pumpUntil([&] { return pending->answered(); });
    benchmark::DoNotOptimize(pending->response->body.data());
    h.view->clearScripts();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_PageEmitsLargeEvent)->Arg(1 << 20);

// A byte argument as a page sends it, its numbers in a JSON body (the engine comparison's 10 MiB
// binary argument): the request to make an image from them, and the image closed again.
void BM_ImageFromJsonBytes(benchmark::State& state) {
  Harness h;
  const uint32_t width = 1024, height = uint32_t(state.range(0)) / 4096;
  std::string body = R"({"height":)" + std::to_string(height) + R"(,"rgba":[)";
  for (size_t i = 0; i < size_t(width) * height * 4; ++i) {
    if (i) body += ',';
    body += std::to_string((i * 7) & 255);
  }
  body += R"(],"width":)" + std::to_string(width) + "}";
  for (auto _ : state) {
    auto pending = h.view->request(protocol::ipcScheme, h.PageHarness::request("plugin%3Aimage%7Cnew", body));
    h.shell.pumpUntil([&] { return pending->answered(); });
    const std::string rid = pending->response->body;
    state.PauseTiming();
    auto closed = h.view->request(protocol::ipcScheme,
                                  h.PageHarness::request("plugin%3Aresources%7Cclose", R"({"rid":)" + rid + "}"));
    h.shell.pumpUntil([&] { return closed->answered(); });
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ImageFromJsonBytes)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Arrays nested 100 deep, each starting with a number, far from the first "]": each level's
// room for bytes reaches to it, and must cost only as much of it as the level fills.
void BM_ReadNestedArrays(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "[1,";
  body += "1" + std::string(size_t(state.range(0)), ' ') + std::string(100, ']');
  for (auto _ : state) benchmark::DoNotOptimize(readJsonBody(body));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ReadNestedArrays)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hlasivo
