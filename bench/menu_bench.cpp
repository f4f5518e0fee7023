// Menus and tray icons as a page drives them, on the in-memory backend with the real command
// families: a tray given a chain of submenus in which every level tries to hold the level
// below twice, a change at the bottom of such a chain, and repeated reads of a large menu's
// items. Each case runs once per process (`--benchmark_filter`), so that the peak resident
// size it reports (`peak_rss_MiB`, the process's ru_maxrss) is its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/page_harness.h"

namespace hlasivo {
namespace {

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct Harness : benchmarks::PageHarness {
  // One call as the service's page makes it; the answer's JSON (a failure's text as a string).
  Json call(const std::string& command, const Json& args) { return Json::parse(answer(command, args)); }
  // The answer's text as the page receives it.
  std::string answer(const std::string& command, const Json& args) {
    auto pending = view->request(protocol::ipcScheme, request(percentEncode(command), args.dump()));
    shell.pumpUntil([&] { return pending->answered(); }, std::chrono::hours(1));
    return std::move(pending->response->body);
  }

  uint32_t make(const std::string& kind, Json options) {
    return call("plugin:menu|new", {{"kind", kind}, {"options", std::move(options)}})[0].get<uint32_t>();
  }

  // A leaf item under `depth` submenus, each of which is asked to hold the one below twice
  // (refused where an item has one place), inside a menu. Answers the menu's and the leaf's rid.
  std::pair<uint32_t, uint32_t> sharedChain(int depth) {
    uint32_t leaf = make("MenuItem", {{"id", "bottom"}, {"text", "bottom"}});
    Json below = Json::array({leaf, "MenuItem"});
    for (int level = 1; level <= depth; ++level) {
      uint32_t submenu = make("Submenu", {{"text", std::to_string(level)}});
      for (int twice = 0; twice < 2; ++twice)
        (void)call("plugin:menu|append", {{"rid", submenu}, {"kind", "Submenu"}, {"items", {below}}});
      below = Json::array({submenu, "Submenu"});
    }
    return {make("Menu", {{"items", {below}}}), leaf};
  }
};

size_t entryCount(const std::vector<MenuEntry>& entries) {
  size_t n = entries.size();
  for (const auto& e : entries) n += entryCount(e.children);
  return n;
}

void reportPeak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

// A tray icon made with the chain as its menu.
void BM_TrayOfSharedChain(benchmark::State& state) {
  Harness h;
  auto [menu, leaf] = h.sharedChain(int(state.range(0)));
  for (auto _ : state) {
    auto tray = h.call("plugin:tray|new", {{"options", {{"menu", Json::array({menu, "Menu"})}}}});
    benchmark::DoNotOptimize(tray);
  }
  state.counters["entries"] = double(entryCount(*h.shell.trays().back()->description.menu));
  reportPeak(state);
}
BENCHMARK(BM_TrayOfSharedChain)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

// One `set_text` on the leaf at the bottom of the chain, shown by a tray icon.
void BM_SetTextAtTheBottom(benchmark::State& state) {
  Harness h;
  auto [menu, leaf] = h.sharedChain(int(state.range(0)));
  (void)h.call("plugin:tray|new", {{"options", {{"menu", Json::array({menu, "Menu"})}}}});
  const auto& record = *h.shell.trays().back();
  const int before = record.updates;
  int round = 0;
  for (auto _ : state)
    (void)h.call("plugin:menu|set_text",
                 {{"rid", leaf}, {"kind", "MenuItem"}, {"text", "bottom " + std::to_string(++round)}});
  state.counters["tray_updates"] = double(record.updates - before) / double(round);
  reportPeak(state);
}
BENCHMARK(BM_SetTextAtTheBottom)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100 reads of the items of a menu of 10 000 items; `rids` counts the rids they handed out.
void BM_ItemsOfALargeMenu(benchmark::State& state) {
  Harness h;
  Json items = Json::array();
  for (int i = 0; i < state.range(0); ++i) items.push_back({{"id", "i" + std::to_string(i)}, {"text", "item"}});
  uint32_t menu = h.make("Menu", {{"items", std::move(items)}});
  uint32_t first = h.make("MenuItem", {{"text", "mark"}});
  for (auto _ : state)
    for (int i = 0; i < 100; ++i)
      benchmark::DoNotOptimize(h.answer("plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}}));
  uint32_t last = h.make("MenuItem", {{"text", "mark"}});
  state.counters["rids"] = double(last - first - 1);
  reportPeak(state);
}
BENCHMARK(BM_ItemsOfALargeMenu)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hlasivo
