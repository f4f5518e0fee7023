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

// "get_all_webviews"
Result<Json> getAllWebviews(CommandState& state, PageCall&) {
  Application& app = state.app;
  Json list = Json::array();
  for (const auto& windowLabel : app.windowLabels()) {
    NativeWindow* window = app.window(windowLabel);
    NativeWebview* view = window ? window->webview() : nullptr;
    if (view) list.push_back(Json{{"windowLabel", windowLabel}, {"label", view->label()}});
  }
  return list;
}

// "webview_position"
Result<Json> webviewPosition(CommandState&, PageCall& call) {
  auto view = targetWebview(call);
  if (!view) return view.error();
  return toJson((*view)->position());
}

// "webview_size"
Result<Json> webviewSize(CommandState&, PageCall& call) {
  auto view = targetWebview(call);
  if (!view) return view.error();
  return toJson((*view)->size());
}

// Developer tools are not built in: `internal_toggle_devtools` is not taken.
const NamedCommand kCommands[] = {
    {"get_all_webviews", getAllWebviews},
    {"webview_position", webviewPosition},
    {"webview_size", webviewSize},
};

}  // namespace

void addWebviewFamily(CommandState& state) { state.bridge.addFamily("webview", makeFamily(state, kCommands)); }

}  // namespace hlasivo
