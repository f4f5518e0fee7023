// Pieces shared by the shell's command families: the state they share (the per-page
// resource tables and the menu registry), a family made of a table of named handlers, and
// the JSON forms of sizes, positions and monitors.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/commands/menu_model.h"
#include "bridge/commands/resources.h"
#include "core/application.h"

namespace hlasivo {

// What the families share. Registered with the application as a web-view extension, so it
// lives as long as the application's windows and a closed web view's objects go with it.
class CommandState final : public WebviewExtension {
 public:
  explicit CommandState(Bridge& bridge) : bridge(bridge), app(bridge.app()) {}

  Bridge& bridge;
  Application& app;
  ResourceTables resources;
  MenuRegistry menus;

  void prepareWebview(Application&, const std::string&, const std::string&, WebviewSetup&) override {}
  void webviewClosed(Application&, const std::string& webview) override { resources.drop(webview); }
};

// A family whose commands are looked up by exact name. A handler's value is the call's JSON
// answer and its error the call's failure text.
class TableFamily final : public CommandFamily {
 public:
  using Handler = std::function<Result<Json>(PageCall&)>;
  using RawHandler = std::function<Result<std::string>(PageCall&)>;

  void on(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // A command answered with raw bytes.
  void onRaw(std::string name, RawHandler handler) { raw_[std::move(name)] = std::move(handler); }

  bool handle(std::string_view command, PageCall& call) override;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, RawHandler, std::less<>> raw_;
};

// A command of a family, a function named after it: the call's JSON answer, or its failure
// text as the error.
using Command = Result<Json> (*)(CommandState& state, PageCall& call);
// A command answered with raw bytes.
using RawCommand = Result<std::string> (*)(CommandState& state, PageCall& call);
struct NamedCommand {
  std::string_view name;
  Command run;
};
struct NamedRawCommand {
  std::string_view name;
  RawCommand run;
};

// A family of the commands in `commands` (and `raw`), each run with `state`.
std::shared_ptr<TableFamily> makeFamily(CommandState& state, std::span<const NamedCommand> commands,
                                        std::span<const NamedRawCommand> raw = {});

// JSON text of a value; text that is not UTF-8 (a folder name, a title) is repaired rather
// than failing the answer.
std::string jsonText(const Json& value);

Json toJson(PhysicalSize size);
Json toJson(PhysicalPosition position);
Json toJson(const PhysicalRect& rect);
Json toJson(const Monitor& monitor);
Json toJson(const std::optional<Monitor>& monitor);

// An image the page made ("plugin:image|new").
class ImageResource final : public Resource {
 public:
  explicit ImageResource(RgbaImage image) : image(std::move(image)) {}
  const RgbaImage image;
};

// Bytes from a JSON array of numbers from 0 to 255; fails with the JSON reader's words.
Result<std::vector<uint8_t>> decodeBytes(const Json& value);
// An image of width × height pixels; fails when the bytes are not four per pixel.
Result<RgbaImage> makeImage(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

// The form in which a page's tray channel receives an icon event.
Json trayEventJson(const TrayIconEvent& event);

// The window a window-family call acts on: `label`, or the calling window when `label` is
// absent or empty. Fails with "window not found".
Result<NativeWindow*> targetWindow(PageCall& call);

// An image argument as the page's client library sends it: the `rid` of an image, or
// { rgba, width, height }. Encoded bytes and file paths fail with kNoImageDecoding.
Result<RgbaImage> decodeImage(CommandState& state, PageCall& call, std::string_view key, const Json& value);
Result<std::optional<RgbaImage>> optionalImage(CommandState& state, PageCall& call, std::string_view key);

// The one failure of image loading from encoded bytes or files.
inline constexpr const char* kNoImageDecoding =
    "loading images from encoded bytes or from files is not built into this program";

void addWindowFamily(CommandState& state);
void addWebviewFamily(CommandState& state);
void addAppFamily(CommandState& state);
void addImageFamily(CommandState& state);
void addMenuFamily(CommandState& state);
void addTrayFamily(CommandState& state);
void addPathFamily(CommandState& state);
void addResourcesFamily(CommandState& state);

}  // namespace hlasivo
