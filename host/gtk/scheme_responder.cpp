#include "host/gtk/scheme_responder.h"

#include <libsoup/soup.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "host/gtk/main_loop.h"
#include "host/gtk/owned_bytes.h"

namespace hlasivo::gtk {

namespace {

constexpr size_t kBodyChunk = 256 * 1024;
// Bodies that grow past this have their storage advised to be backed by huge pages.
constexpr size_t kHugeBodyFrom = 4 * 1024 * 1024;
constexpr uintptr_t kHugePage = 2 * 1024 * 1024;

void finish(WebKitURISchemeRequest* request, HttpResponse response) {
  GBytes* bytes = ownedBytes(std::move(response.body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
  // Every header, the content type among them, goes in the header list (what the page reads);
  // the engine decides how to show a document by the response's own content type, which the
  // header list does not set, so that is given as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  if (auto type = findHeader(response.headers, "Content-Type")) {
    std::string mediaType(type->substr(0, type->find(';')));
    while (!mediaType.empty() && mediaType.back() == ' ') mediaType.pop_back();
    webkit_uri_scheme_response_set_content_type(answer, mediaType.c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

class SchemeResponder final : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~SchemeResponder() override {
    WebKitURISchemeRequest* request = take();
    if (!request) return;
    // Nobody answered: end the engine's request so that it is not held forever.
    onMainLoop([request] {
      failSchemeRequest(request, "the request was dropped");
      g_object_unref(request);
    });
  }

  void respond(HttpResponse response) override {
    WebKitURISchemeRequest* request = take();
    if (!request) return;
    onMainLoop([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* take() { return request_.exchange(nullptr); }
  std::atomic<WebKitURISchemeRequest*> request_;
};

// Makes room in a body being read for `more` bytes, within `limit`. A long body's storage is
// doubled into a block that the kernel is asked to back with huge pages: the 4 KiB page faults
// of a fresh block, not the copying, were most of the time of reading a long body (a 37 MB body
// took 62 ms in storage grown by the string itself, 18 ms this way). Where the kernel has no
// huge pages to give, the advice changes nothing.
void growBody(std::string& body, size_t more, size_t limit) {
  const size_t needed = body.size() + more;
  if (needed < kHugeBodyFrom) return;  // the string's own growth
  std::string bigger;
  bigger.reserve(std::max(needed, std::min(std::max(body.capacity() * 2, kHugeBodyFrom), limit)));
  const auto from = (reinterpret_cast<uintptr_t>(bigger.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = (reinterpret_cast<uintptr_t>(bigger.data()) + bigger.capacity()) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  bigger.append(body);
  body.swap(bigger);
}

HeaderList readSchemeHeaders(WebKitURISchemeRequest* request) {
  HeaderList headers;
  SoupMessageHeaders* soupHeaders = webkit_uri_scheme_request_get_http_headers(request);
  if (!soupHeaders) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soupHeaders);
  const char *name = nullptr, *value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value ? value : "");
  return headers;
}

}  // namespace

HttpRequest readSchemeRequest(WebKitURISchemeRequest* request) {
  HttpRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.url = uri ? uri : "";
  out.headers = readSchemeHeaders(request);
  return out;
}

void readSchemeRequestBody(WebKitURISchemeRequest* request, HttpRequest& out, size_t limit) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return;
  settleBody(out, readSchemeBody(body, out.body, limit));
  g_object_unref(body);
}

BodyRead readSchemeBody(GInputStream* body, std::string& out, size_t limit) {
  // Read in chunks through one buffer that stays with the thread, each appended to the body,
  // whose storage then grows geometrically. Storage grown ahead of the data would first be
  // filled with zeros, and every page of it faulted in, only to be overwritten.
  thread_local std::unique_ptr<char[]> chunk(new char[kBodyChunk]);
  while (true) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(body, chunk.get(), kBodyChunk, nullptr, &error);
    if (n <= 0) {
      if (n == 0) return BodyRead::Complete;
      if (error) g_error_free(error);
      return BodyRead::Failed;
    }
    if (size_t(n) > limit - out.size()) return BodyRead::TooLarge;
    if (out.capacity() - out.size() < size_t(n)) growBody(out, size_t(n), limit);
    out.append(chunk.get(), size_t(n));
  }
}

ResponderPtr makeSchemeResponder(WebKitURISchemeRequest* request) { return std::make_unique<SchemeResponder>(request); }

void failSchemeRequest(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace hlasivo::gtk
