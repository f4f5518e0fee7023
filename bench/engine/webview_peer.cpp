// A peer of the bare engine program built on the general-purpose webview/webview library
// (0.12.0, built for WebKitGTK 6.0, the GTK 4 port of the client's engine), on the same
// benchmark page, every answer as trivial as the bare program's: what a plain program of that
// library costs for the same ways in and out of a page.
//
//   hlasivo_bench_webview --lib LIBRARY --url URL --cert PEM --host HOST --logo PNG
//   hlasivo_bench_webview --lib LIBRARY --version     prints the library's version
//
// The library is loaded at run time: it links GTK 4, which cannot share a process with GTK 3,
// and this program links neither GTK nor WebKitGTK. The library's functions, and the few of
// WebKitGTK 6.0 and GTK 4 that the program needs besides, are taken from it by name. The logo
// is accepted and not used: the library has no custom scheme.
//
// The library's one way between page and program is a function bound by name (webview_bind):
// the page calls window.NAME(...), the program is handed the arguments as JSON text and
// answers with JSON text (webview_return), which resolves the page's promise. Bound here:
//
// echo(text)            answers its text
// deliver(ids, text)    answers nothing and evaluates one script (webview_eval) that hands the
//                       JSON text, as JSON.parse of a string literal, to `ids` page listeners,
//                       as the bare program's ipc://localhost/deliver does (the argument's
//                       JSON string goes into the literal as it came)
// blob(n)               answers n bytes as base64 text (bytes have no JSON form)
// upload(numbers)       the bytes as an array of numbers (the page's Array.from(bytes)): reads
//                       the digits into bytes, answers their count
// uploadBase64(text)    the bytes as base64 text made in the page: decodes it, answers the count
//
// A start script (webview_init) sets window.__benchWebview, by which the page knows its
// program. The throw-away certificate of the benchmark's service is accepted for its host
// alone, and only that certificate.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The library's C API (webview.h), as far as this program uses it.
using webview_t = void*;
using BindFn = void (*)(const char* id, const char* req, void* arg);
struct VersionInfo {
  unsigned major, minor, patch;
};
constexpr int kHintNone = 0;
constexpr int kHandleWindow = 0;
constexpr int kHandleBrowserController = 2;

struct Api {
  webview_t (*create)(int debug, void* window);
  int (*destroy)(webview_t);
  int (*run)(webview_t);
  int (*setSize)(webview_t, int width, int height, int hints);
  int (*navigate)(webview_t, const char* url);
  int (*init)(webview_t, const char* js);
  int (*eval)(webview_t, const char* js);
  int (*bind)(webview_t, const char* name, BindFn fn, void* arg);
  int (*answer)(webview_t, const char* id, int status, const char* result);
  void* (*nativeHandle)(webview_t, int kind);
  const VersionInfo* (*version)();
  // WebKitGTK 6.0 and GTK 4, from the library's own dependencies.
  void* (*networkSession)(void* view);
  void (*allowCertificate)(void* session, GTlsCertificate* certificate, const char* host);
  void (*setDecorated)(void* window, gboolean decorated);
};

Api api;
webview_t view;
std::string blob;
std::string lastUpload;

template <typename F>
bool take(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (!function) std::fprintf(stderr, "hlasivo_bench_webview: %s not found in the library\n", name);
  return function != nullptr;
}

bool load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    std::fprintf(stderr, "hlasivo_bench_webview: %s\n", dlerror());
    return false;
  }
  return take(library, "webview_create", api.create) && take(library, "webview_destroy", api.destroy) &&
         take(library, "webview_run", api.run) && take(library, "webview_set_size", api.setSize) &&
         take(library, "webview_navigate", api.navigate) && take(library, "webview_init", api.init) &&
         take(library, "webview_eval", api.eval) && take(library, "webview_bind", api.bind) &&
         take(library, "webview_return", api.answer) && take(library, "webview_get_native_handle", api.nativeHandle) &&
         take(library, "webview_version", api.version) &&
         take(library, "webkit_web_view_get_network_session", api.networkSession) &&
         take(library, "webkit_network_session_allow_tls_certificate_for_host", api.allowCertificate) &&
         take(library, "gtk_window_set_decorated", api.setDecorated);
}

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

void fail(const char* id, const char* why) {
  std::string message = std::string("\"") + why + "\"";
  api.answer(view, id, 1, message.c_str());
}

// The request's one element as its JSON text: the arguments come as a JSON array.
std::string_view onlyElement(std::string_view request) {
  const size_t first = request.find('['), last = request.rfind(']');
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return {};
  std::string_view inner = request.substr(first + 1, last - first - 1);
  while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\n')) inner.remove_prefix(1);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\n')) inner.remove_suffix(1);
  return inner;
}

// The JSON string at `p` written into `out` as the body of a single-quoted JavaScript literal
// of the same text; `p` ends past its closing quote. Every escape of JSON is one of JavaScript's
// with the same meaning, so the string's characters go in as they came, with a backslash
// before each single quote.
bool appendAsLiteral(const char*& p, const char* end, std::string& out) {
  if (p == end || *p != '"') return false;
  ++p;
  for (;;) {
    const char* run = p;
    while (p != end && *p != '"' && *p != '\\' && *p != '\'') ++p;
    out.append(run, p);
    if (p == end) return false;
    const char c = *p++;
    if (c == '"') return true;
    if (c == '\'') {
      out += "\\'";
      continue;
    }
    if (p == end) return false;
    out += '\\';
    out += *p++;
  }
}

void onEcho(const char* id, const char* request, void*) {
  const std::string answer(onlyElement(request));
  api.answer(view, id, 0, answer.c_str());
}

void onDeliver(const char* id, const char* request, void*) {
  // [ids, "text"]
  const char* p = std::strchr(request, '[');
  char* after = nullptr;
  const unsigned long ids = p ? std::strtoul(p + 1, &after, 10) : 0;
  const char* end = request + std::strlen(request);
  p = after ? std::strchr(after, '"') : nullptr;
  std::string list = "[";
  for (unsigned long i = 0; i < ids; ++i) list += (i ? "," : "") + std::to_string(i);
  list += "]";
  // The text as JSON.parse of a string literal, as the bare program writes it.
  std::string script = "(function () { var d = window.__benchDispatch; if (d) d({event: 'bench', payload: JSON.parse('";
  script.reserve(script.size() + size_t(end - request) + size_t(end - request) / 16 + list.size() + 16);
  if (!p || !appendAsLiteral(p, end, script)) return fail(id, "deliver(ids, text)");
  script += "')}, " + list + "); })()";
  api.answer(view, id, 0, "");
  api.eval(view, script.c_str());
}

void onBlob(const char* id, const char* request, void*) {
  // [n]
  const std::string_view n = onlyElement(request);
  const size_t size = size_t(std::strtoull(std::string(n).c_str(), nullptr, 10));
  if (blob.size() < size) blob.assign(size, '\x5a');
  // The bytes as a JSON string of their base64 text.
  std::string answer(size / 3 * 4 + 16, '\0');
  answer[0] = '"';
  gint state = 0, save = 0;
  gsize written =
      g_base64_encode_step(reinterpret_cast<const guchar*>(blob.data()), size, FALSE, answer.data() + 1, &state, &save);
  written += g_base64_encode_close(FALSE, answer.data() + 1 + written, &state, &save);
  answer[1 + written] = '"';
  answer.resize(written + 2);
  api.answer(view, id, 0, answer.c_str());
}

void onUpload(const char* id, const char* request, void*) {
  // [[n,n,...,n]]: the digits read straight into bytes.
  const char* p = std::strchr(request, '[');
  p = p ? std::strchr(p + 1, '[') : nullptr;
  if (!p) return fail(id, "upload(numbers)");
  const char* end = p + std::strlen(p);
  std::string bytes(size_t(end - p) / 2 + 1, '\0');
  char* out = bytes.data();
  unsigned value = 0;
  bool digits = false;
  for (++p; p != end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 10 + unsigned(c - '0');
      if (value > 255) return fail(id, "not a byte");
      digits = true;
    } else if (c == ',' || c == ']') {
      if (digits)
        *out++ = char(value);
      else if (c == ',')
        return fail(id, "not a byte");
      value = 0;
      digits = false;
      if (c == ']') break;
    } else if (c != ' ') {
      return fail(id, "not a byte");
    }
  }
  bytes.resize(size_t(out - bytes.data()));
  lastUpload = std::move(bytes);
  api.answer(view, id, 0, std::to_string(lastUpload.size()).c_str());
}

void onUploadBase64(const char* id, const char* request, void*) {
  // ["base64"]: base64 has no characters that JSON escapes.
  const std::string_view text = onlyElement(request);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return fail(id, "uploadBase64(text)");
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  gint state = 0;
  guint save = 0;
  const gsize n =
      g_base64_decode_step(text.data() + 1, text.size() - 2, reinterpret_cast<guchar*>(bytes.data()), &state, &save);
  bytes.resize(n);
  lastUpload = std::move(bytes);
  api.answer(view, id, 0, std::to_string(lastUpload.size()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string library = argument(argc, argv, "--lib");
  bool versionOnly = false;
  for (int i = 1; i < argc; ++i) versionOnly = versionOnly || std::strcmp(argv[i], "--version") == 0;
  const std::string url = argument(argc, argv, "--url");
  if (library.empty() || (url.empty() && !versionOnly)) {
    std::fputs(
        "usage: hlasivo_bench_webview --lib LIBRARY --url URL --cert PEM --host HOST --logo PNG\n"
        "       hlasivo_bench_webview --lib LIBRARY --version\n",
        stderr);
    return 2;
  }
  if (!load(library.c_str())) return 3;
  if (versionOnly) {
    const VersionInfo* version = api.version();
    std::printf("%u.%u.%u\n", version->major, version->minor, version->patch);
    return 0;
  }
  const std::string certPath = argument(argc, argv, "--cert");
  const std::string host = argument(argc, argv, "--host");

  // The library makes the window and its web view; no developer tools (debug 0).
  view = api.create(0, nullptr);
  if (!view) {
    std::fputs("hlasivo_bench_webview: the library could not make its window\n", stderr);
    return 4;
  }
  // No frame, as the other programs' windows.
  api.setDecorated(api.nativeHandle(view, kHandleWindow), FALSE);
  if (!certPath.empty()) {
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(certPath.c_str(), nullptr);
    if (certificate) {
      api.allowCertificate(api.networkSession(api.nativeHandle(view, kHandleBrowserController)), certificate,
                           host.c_str());
      g_object_unref(certificate);
    }
  }
  api.init(view, "window.__benchWebview = true;");
  api.bind(view, "echo", onEcho, nullptr);
  api.bind(view, "deliver", onDeliver, nullptr);
  api.bind(view, "blob", onBlob, nullptr);
  api.bind(view, "upload", onUpload, nullptr);
  api.bind(view, "uploadBase64", onUploadBase64, nullptr);
  api.setSize(view, 1400, 900, kHintNone);
  api.navigate(view, url.c_str());
  api.run(view);
  api.destroy(view);
  return 0;
}
