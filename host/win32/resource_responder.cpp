/*
 * Turns an intercepted engine request into the core's headers and body, and carries the core's
 * answer back. Reading is synchronous on the engine's own interfaces. Answering is split: the
 * responder gives up its engine objects on the first answer and posts a task to the shell, and
 * that task builds the response, sets it and then completes the deferral. The shell is held by
 * reference, so it must outlive every responder.
 */
#include "host/win32/resource_responder.h"

// clang-format off
#include <objbase.h>
#include <shlwapi.h>
#include <WebView2.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <utility>

#include "host/win32/win32_shell.h"
#include "host/windows/windows_os.h"

namespace hlasivo::win32 {

namespace {

// A status not listed here goes out with an empty phrase.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// The engine objects of one intercepted request.
struct Pending {
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2WebResourceRequestedEventArgs> args;
  Com<ICoreWebView2Deferral> deferral;
};

// Sets the response and completes the deferral (main thread).
void complete(const Pending& pending, const HttpResponse& response) {
  // The stream takes its own copy of the bytes; it is null when it cannot be created, and the
  // response then has no body.
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()), UINT(response.body.size()));
  std::wstring headers;
  for (const auto& [name, value] : response.headers) {
    // The engine wants one text with CRLF between headers and none at the end, as in "A: 1\r\nB:
    // 2".
    if (!headers.empty()) headers += L"\r\n";
    headers += windows::widen(name) + L": " + windows::widen(value);
  }
  Com<ICoreWebView2WebResourceResponse> answer;
  HRESULT hr = pending.environment->CreateWebResourceResponse(
      body, response.status, windows::widen(reasonPhrase(response.status)).c_str(), headers.c_str(), answer.put());
  if (body) body->Release();
  if (SUCCEEDED(hr) && answer) pending.args->put_Response(answer.get());
  // Runs even if no response could be made, since an open deferral would keep the request waiting.
  pending.deferral->Complete();
}

class ResourceResponder final : public Responder {
 public:
  ResourceResponder(Win32Shell& shell, Pending pending)
      : shell_(shell), pending_(std::make_shared<Pending>(std::move(pending))) {}

  ~ResourceResponder() override {
    // Nobody answered: the request fails rather than stay pending or go to the network.
    HttpResponse failure;
    failure.status = 500;
    answer(std::move(failure));
  }

  void respond(HttpResponse response) override { answer(std::move(response)); }

 private:
  void answer(HttpResponse response) {
    // Emptying the member first makes a later answer do nothing, including the destructor's 500
    // after a normal respond.
    auto pending = std::exchange(pending_, nullptr);
    if (!pending) return;
    shell_.post([pending, response = std::move(response)] { complete(*pending, response); });
  }

  Win32Shell& shell_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace

HeaderList readRequestHeaders(ICoreWebView2HttpRequestHeaders* headers) {
  HeaderList out;
  Com<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (!headers || FAILED(headers->GetIterator(it.put())) || !it) return out;
  BOOL has = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr, value = nullptr;
    if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
      // Both texts are task memory owned by this code; taking them frees them. Repeated names stay
      // separate entries.
      std::string n = takeTaskMemText(name), v = takeTaskMemText(value);
      out.emplace_back(std::move(n), std::move(v));
    }
    BOOL more = FALSE;
    if (FAILED(it->MoveNext(&more)) || !more) break;
  }
  return out;
}

// `out` must not already exceed `limit`, or the unsigned `room` wraps. After TooLarge or Failed,
// it may hold part of the body.
BodyRead readRequestBody(IStream* stream, size_t limit, std::string& out) {
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0)
    out.reserve(size_t(std::min<ULONGLONG>(stat.cbSize.QuadPart, std::min<ULONGLONG>(limit, 64u << 20))));
  char buffer[16384];
  while (true) {
    // One byte past the limit tells a body of exactly the limit from a longer one.
    const size_t room = limit - out.size();
    // With limit 10, the first read asks for 11: getting 11 is TooLarge, while getting 10 leaves
    // room 0, and the next read asks for 1 to find the end.
    const ULONG ask = ULONG(room < sizeof buffer ? room + 1 : sizeof buffer);
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, ask, &got);
    // Keeps a stream that overstates its count from making the append read past `buffer`.
    got = std::min(got, ask);
    if (got > room) return BodyRead::TooLarge;
    if (got) out.append(buffer, got);
    if (FAILED(hr)) return BodyRead::Failed;
    // A short read with S_OK is not the end; only S_FALSE or zero bytes is.
    if (hr == S_FALSE || got == 0) return BodyRead::Complete;
  }
}

ResponderPtr makeResourceResponder(Win32Shell& shell, Com<ICoreWebView2Environment> environment,
                                   Com<ICoreWebView2WebResourceRequestedEventArgs> args,
                                   Com<ICoreWebView2Deferral> deferral) {
  return std::make_unique<ResourceResponder>(shell,
                                             Pending{std::move(environment), std::move(args), std::move(deferral)});
}

}  // namespace hlasivo::win32
