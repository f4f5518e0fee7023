// Reading a custom-protocol request body from the engine's stream.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "host/gtk/scheme_responder.h"

namespace {

// A stream that gives its chunks and then fails, as a body the engine cannot deliver whole.
struct FailingStream {
  // GObject needs the parent instance as the first member; the cast in failingRead relies on both
  // pointers having one address.
  GInputStream parent;
  int reads;
};
struct FailingStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(FailingStream, failing_stream, G_TYPE_INPUT_STREAM)

gssize failingRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<FailingStream*>(stream);
  // Counts down the chunks left: with reads at 3, three calls give up to 5 bytes each and the
  // fourth fails.
  if (self->reads-- > 0) {
    gsize n = count < 5 ? count : 5;
    memcpy(buffer, "{\"a\":", n);
    return gssize(n);
  }
  // GIO takes -1 with the error set as a failure; 0 would mean the end of the stream, and a cut
  // body would pass for a whole one.
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body was cut off");
  return -1;
}

void failing_stream_class_init(FailingStreamClass* klass) { klass->parent.read_fn = failingRead; }
void failing_stream_init(FailingStream* self) { self->reads = 0; }

TEST(SchemeBody, ACompleteBodyIsReadWhole) {
  std::string big(100000, 'x');
  // The stream reads from big without copying it, and the null destroy function leaves the memory
  // to the string, so big has to outlive the stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(big.data(), gssize(big.size()), nullptr);
  std::string out;
  EXPECT_EQ(hlasivo::gtk::readSchemeBody(stream, out), hlasivo::BodyRead::Complete);
  EXPECT_EQ(out, big);
  g_object_unref(stream);
}

TEST(SchemeBody, ALongBodyIsReadWholeAcrossItsStoragesGrowth) {
  // Past a few MiB the body's storage is grown in blocks of its own: every byte still arrives
  // in order, and the limit still holds, exactly at it and one byte under it.
  std::string big(9 * 1024 * 1024 + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + i / 4099) & 0xff);
  for (size_t limit : {SIZE_MAX, big.size(), big.size() - 1}) {
    GInputStream* stream = g_memory_input_stream_new_from_data(big.data(), gssize(big.size()), nullptr);
    std::string out;
    const auto read = hlasivo::gtk::readSchemeBody(stream, out, limit);
    if (limit < big.size()) {
      EXPECT_EQ(read, hlasivo::BodyRead::TooLarge);
      EXPECT_LE(out.size(), limit);
    } else {
      EXPECT_EQ(read, hlasivo::BodyRead::Complete);
      EXPECT_TRUE(out == big) << "a body of " << out.size() << " bytes";
    }
    g_object_unref(stream);
  }
}

TEST(SchemeBody, ABodyLongerThanTheLimitIsNotReadOn) {
  using hlasivo::BodyRead;
  std::string big(600000, 'x');  // a few of the reader's chunks
  struct Case {
    size_t limit;
    BodyRead read;
  };
  // The limit is inclusive: 600000 bytes pass at a limit of 600000 and are too large at 599999.
  for (auto [limit, read] :
       {Case{big.size(), BodyRead::Complete}, Case{big.size() - 1, BodyRead::TooLarge}, Case{1, BodyRead::TooLarge}}) {
    GInputStream* stream = g_memory_input_stream_new_from_data(big.data(), gssize(big.size()), nullptr);
    std::string out;
    EXPECT_EQ(hlasivo::gtk::readSchemeBody(stream, out, limit), read) << limit;
    EXPECT_LE(out.size(), limit);
    if (read == BodyRead::Complete) { EXPECT_EQ(out, big); }
    g_object_unref(stream);
  }
}

TEST(SchemeBody, AStreamThatFailsIsNotAWholeBody) {
  for (int chunks : {0, 1, 3}) {
    auto* stream = static_cast<FailingStream*>(g_object_new(failing_stream_get_type(), nullptr));
    // Set after g_object_new, because failing_stream_init puts 0 there.
    stream->reads = chunks;
    std::string out;
    EXPECT_EQ(hlasivo::gtk::readSchemeBody(G_INPUT_STREAM(stream), out), hlasivo::BodyRead::Failed) << chunks;
    // What came before the failure stays in out, 15 bytes for 3 chunks, so the result has to tell
    // that the body is cut.
    EXPECT_EQ(out.size(), size_t(5 * chunks));
    g_object_unref(stream);
  }
}

}  // namespace
