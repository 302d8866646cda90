#pragma once

#include "wire.h"

#include "gobject/handle.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace zelto::devservice {

// One accepted client connection.
struct Connection {
  std::string scheme;  // "http" or "https"
  unsigned port = 0;   // the listener's port
  unsigned id = 0;     // counts the service's connections from 1, for the request log
  unsigned requests = 0;
  gobject::Handle<GSocket> socket;  // to reset it on purpose
  RawStream raw;                    // what the client sent, for the request log
};

// A stream over `base` that hands everything read from it to `connection`'s raw stream as well;
// closing it closes `base`. Returns a new reference.
GIOStream* tap_stream_new(GIOStream* base, std::shared_ptr<Connection> connection);

}  // namespace zelto::devservice
