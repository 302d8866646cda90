/*
 * Wraps a connection's stream so that the bytes the server reads also land in the connection's
 * RawStream. tap_stream_new puts a pass-through GConverter between the base stream's input and the
 * reader, and each read then runs through tap_convert, which fills the reader's buffer and the raw
 * copy in one step. Writes go straight to the base stream's output. Closing ends the converter's
 * input stream first and then the base stream, whose result is the one reported.
 */
#include "tap.h"

#include <algorithm>
#include <cstring>

// libsoup parses request heads into a table that lists well-known fields before all others and
// rewrites their names, so the order on the wire is lost. The converter below copies the bytes on
// their way to the parser, and the log reads the heads from that copy.

namespace zelto::devservice {
namespace {

struct ZeltoTapConverter {
  GObject parent_instance;
  // A pointer to a heap-allocated shared_ptr, because GObject hands out zeroed memory and runs no
  // C++ constructors or destructors; finalize has to delete it to release the share.
  std::shared_ptr<Connection>* connection;
};
struct ZeltoTapConverterClass {
  GObjectClass parent_class;
};

void zelto_tap_converter_iface_init(GConverterIface* iface);

G_DEFINE_TYPE_WITH_CODE(ZeltoTapConverter, zelto_tap_converter, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_CONVERTER, zelto_tap_converter_iface_init))

ZeltoTapConverter* as_converter(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, zelto_tap_converter_get_type(), ZeltoTapConverter);
}

void zelto_tap_converter_init(ZeltoTapConverter* self) {
  // tap_convert dereferences this unchecked, so tap_stream_new must set it before the first read.
  self->connection = nullptr;
}

void zelto_tap_converter_finalize(GObject* object) {
  delete as_converter(object)->connection;
  G_OBJECT_CLASS(zelto_tap_converter_parent_class)->finalize(object);
}

void zelto_tap_converter_class_init(ZeltoTapConverterClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zelto_tap_converter_finalize;
}

GConverterResult tap_convert(GConverter* converter, const void* inbuf, gsize inbuf_size,
                             void* outbuf, gsize outbuf_size, GConverterFlags flags,
                             gsize* bytes_read, gsize* bytes_written, GError** error) {
  *bytes_read = *bytes_written = 0;
  // With no input, the flags decide: end of input finishes, a flush is acknowledged, and otherwise
  // PARTIAL_INPUT makes the converter stream read more from the base.
  if (inbuf_size == 0) {
    if (flags & G_CONVERTER_INPUT_AT_END) return G_CONVERTER_FINISHED;
    if (flags & G_CONVERTER_FLUSH) return G_CONVERTER_FLUSHED;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "need more input");
    return G_CONVERTER_ERROR;
  }
  if (outbuf_size == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "no room");
    return G_CONVERTER_ERROR;
  }
  // With 5000 bytes in and room for 4096, this call takes 4096 and returns CONVERTED; the other
  // 904 are offered again later. Recording n bytes rather than inbuf_size keeps them from entering
  // the raw copy twice.
  const gsize n = std::min(inbuf_size, outbuf_size);
  std::memcpy(outbuf, inbuf, n);
  RawStream& raw = (*as_converter(converter)->connection)->raw;
  // After `lost` is set the copy stops growing, while the reader still gets its data.
  if (!raw.lost) raw.bytes.append(static_cast<const char*>(inbuf), n);
  *bytes_read = *bytes_written = n;
  // Finishing or flushing is reported only once all input is consumed; reporting it earlier would
  // cut off the remainder.
  if (n == inbuf_size && (flags & G_CONVERTER_INPUT_AT_END)) return G_CONVERTER_FINISHED;
  if (n == inbuf_size && (flags & G_CONVERTER_FLUSH)) return G_CONVERTER_FLUSHED;
  return G_CONVERTER_CONVERTED;
}

// The converter keeps no conversion state, and the raw bytes already recorded stay.
void tap_reset(GConverter*) {}

void zelto_tap_converter_iface_init(GConverterIface* iface) {
  iface->convert = tap_convert;
  iface->reset = tap_reset;
}

struct ZeltoTapStream {
  GIOStream parent_instance;
  // Both pointers are owned references, released in finalize.
  GIOStream* base;
  GInputStream* input;
};
struct ZeltoTapStreamClass {
  GIOStreamClass parent_class;
};

G_DEFINE_TYPE(ZeltoTapStream, zelto_tap_stream, G_TYPE_IO_STREAM)

ZeltoTapStream* as_stream(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, zelto_tap_stream_get_type(), ZeltoTapStream);
}

void zelto_tap_stream_init(ZeltoTapStream* self) {
  self->base = nullptr;
  self->input = nullptr;
}

void zelto_tap_stream_finalize(GObject* object) {
  ZeltoTapStream* self = as_stream(object);
  // Released here and not in dispose, because GIOStream's dispose closes a stream that is still
  // open, and tap_close needs both pointers.
  g_clear_object(&self->input);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(zelto_tap_stream_parent_class)->finalize(object);
}

GInputStream* tap_get_input_stream(GIOStream* stream) {
  return as_stream(stream)->input;
}

GOutputStream* tap_get_output_stream(GIOStream* stream) {
  return g_io_stream_get_output_stream(as_stream(stream)->base);
}

gboolean tap_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
  ZeltoTapStream* self = as_stream(stream);
  // This ends only the converter stream, so its result is ignored; the base's close decides
  // success.
  g_input_stream_close(self->input, nullptr, nullptr);
  return g_io_stream_close(self->base, cancellable, error);
}

// Closing a TLS connection talks to the peer, so it must stay on the main loop's thread, not the
// worker thread that the default asynchronous close would use.
void tap_close_async(GIOStream* stream, int io_priority, GCancellable* cancellable,
                     GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  ZeltoTapStream* self = as_stream(stream);
  g_input_stream_close(self->input, nullptr, nullptr);
  g_io_stream_close_async(
      self->base, io_priority, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The reference from g_task_new travels as user data to this callback, where the handle
        // takes it over and drops it after the result is returned.
        const gobject::Handle<GTask> closing{G_TASK(data)};
        gobject::Handle<GError> error;
        if (g_io_stream_close_finish(G_IO_STREAM(source), result, error.out())) {
          g_task_return_boolean(closing.get(), TRUE);
        } else {
          g_task_return_error(closing.get(), error.release());  // the task takes the error
        }
      },
      task);
}

gboolean tap_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void zelto_tap_stream_class_init(ZeltoTapStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zelto_tap_stream_finalize;
  GIOStreamClass* io = G_IO_STREAM_CLASS(klass);
  io->get_input_stream = tap_get_input_stream;
  io->get_output_stream = tap_get_output_stream;
  io->close_fn = tap_close;
  io->close_async = tap_close_async;
  io->close_finish = tap_close_finish;
}

}  // namespace

GIOStream* tap_stream_new(GIOStream* base, std::shared_ptr<Connection> connection) {
  const gobject::Handle<ZeltoTapConverter> converter{
      as_converter(g_object_new(zelto_tap_converter_get_type(), nullptr))};
  // Paired with the delete in the converter's finalize.
  converter->connection = new std::shared_ptr<Connection>(std::move(connection));
  auto* self = as_stream(g_object_new(zelto_tap_stream_get_type(), nullptr));
  self->base = G_IO_STREAM(g_object_ref(base));
  // The new input stream holds its own reference to the converter, so the converter, and with it
  // the Connection, outlives the local handle.
  self->input = g_converter_input_stream_new(g_io_stream_get_input_stream(base),
                                             G_CONVERTER(converter.get()));
  // The base stream closes as a whole in tap_close; its input must not be closed on its own.
  g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(self->input), FALSE);
  return G_IO_STREAM(self);
}

}  // namespace zelto::devservice
