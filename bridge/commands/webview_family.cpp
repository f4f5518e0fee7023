// "plugin:webview|...": the web views and where they sit inside their windows.
#include "bridge/args.h"
#include "bridge/commands/families.h"

namespace hlasivo {

namespace {

// `label`, or the calling web view when it is absent or empty; "webview not found" otherwise.
Result<NativeWebview*> targetWebview(PageCall& call) {
  auto label = Args(call).optionalString("label");
  if (!label) return label.error();
  std::string target = label->value_or("");
  if (target.empty()) target = call.webview;
  NativeWebview* view = call.app->webview(target);
  if (!view) return makeError("webview not found");
  return view;
}

}  // namespace

void addWebviewFamily(CommandState& state) {
  auto family = std::make_shared<TableFamily>();
  Application& app = state.app;
  family->on("get_all_webviews", [&app](PageCall&) -> Result<Json> {
    Json list = Json::array();
    for (const auto& windowLabel : app.windowLabels()) {
      NativeWindow* window = app.window(windowLabel);
      NativeWebview* view = window ? window->webview() : nullptr;
      if (view) list.push_back(Json{{"windowLabel", windowLabel}, {"label", view->label()}});
    }
    return list;
  });
  family->on("webview_position", [](PageCall& call) -> Result<Json> {
    auto view = targetWebview(call);
    if (!view) return view.error();
    return toJson((*view)->position());
  });
  family->on("webview_size", [](PageCall& call) -> Result<Json> {
    auto view = targetWebview(call);
    if (!view) return view.error();
    return toJson((*view)->size());
  });
  // Developer tools are not built in: `internal_toggle_devtools` is not taken.
  state.bridge.addFamily("webview", family);
}

}  // namespace hlasivo
