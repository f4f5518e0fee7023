// Calls that a page of another origin makes to the bridge, on the in-memory backend with the
// real bridge and command families: about 90 MB of JSON (objects with an escaped string each,
// so that the fast reader hands them to the tree reader) as the body of a call over the custom
// protocol, and as the arguments of a message. The access table refuses both; what they cost
// the main thread before that answer is the case. Each case runs once per process
// (`--benchmark_filter`), so that the peak resident size it reports (`peak_rss_MiB`, the
// process's ru_maxrss, the text itself included) is its own; `kept_MiB` is the resident size
// after the answer beyond what it was before the call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "bench/page_harness.h"

namespace hlasivo {
namespace {

constexpr const char* kForeignOrigin = "https://evil.example";

using Harness = benchmarks::PageHarness;

// `megabytes` of a JSON array of small objects, each with an escaped string.
std::string hostileArguments(size_t megabytes) {
  const std::string element = "{\"a\":\"\\u0041bc\",\"b\":[1,2]},";
  std::string text = "{\"x\":[";
  text.reserve(megabytes << 20);
  while (text.size() + element.size() < (megabytes << 20)) text += element;
  text.back() = ']';
  text += '}';
  return text;
}

double residentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report(benchmark::State& state, double before) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["kept_MiB"] = residentMiB() - before;
}

void BM_ForeignCallWithALargeBody(benchmark::State& state) {
  Harness h;
  std::string body = hostileArguments(size_t(state.range(0)));
  const double before = residentMiB();
  for (auto _ : state) {
    state.PauseTiming();
    HttpRequest r = h.request("plugin%3Aevent%7Cemit", body, "application/json", kForeignOrigin);
    state.ResumeTiming();
    auto pending = h.view->request(protocol::ipcScheme, std::move(r));
    h.shell.pumpUntil([&] { return pending->answered(); }, std::chrono::minutes(5));
    if (pending->response->body.find("not allowed by ACL") == std::string::npos) state.SkipWithError("not refused");
  }
  report(state, before);
}
BENCHMARK(BM_ForeignCallWithALargeBody)->Arg(60)->Arg(90)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ForeignMessageWithALargeText(benchmark::State& state) {
  Harness h;
  // The arguments first, as a page that writes its own message text may put them.
  std::string text = "{\"payload\":" + hostileArguments(size_t(state.range(0))) +
                     ",\"cmd\":\"plugin:event|emit\",\"callback\":1,\"error\":2,\"" + protocol::invokeKeyField +
                     "\":\"" + h.key + "\"}";
  const double before = residentMiB();
  for (auto _ : state) {
    state.PauseTiming();
    h.view->clearScripts();
    std::string copy = text;
    state.ResumeTiming();
    h.view->postMessage(std::move(copy), std::string(kForeignOrigin) + "/");
    h.shell.pumpUntil([&] { return !h.view->scripts().empty(); }, std::chrono::minutes(5));
    // Refused: by the access table, for a head not at the start, or above the largest text.
    const std::string answer = h.view->scripts().empty() ? "" : h.view->scripts()[0];
    if (answer.find("not allowed by ACL") == std::string::npos &&
        answer.find("must come within") == std::string::npos && answer.find("larger than") == std::string::npos)
      state.SkipWithError("not refused");
  }
  report(state, before);
}
BENCHMARK(BM_ForeignMessageWithALargeText)->Arg(60)->Arg(90)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hlasivo

BENCHMARK_MAIN();
