// A start with a desktop portal that is on the bus but never answers, a known field failure:
// nothing on the start path may wait for it. The portal is either a connection that owns its name
// and swallows every call, or a bus-activatable service that is started and never takes the name.

#include <gio/gio.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "program.h"
#include "sni_host.h"
#include "support/devservice.h"

namespace zelto::e2e {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

bool call_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
  const gobject::Handle<GVariant> reply{g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr)};
  return reply != nullptr;
}

// Drops every call addressed to the connection, so that each caller waits for its time-out.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    // The filter owns the message; dropping it drops the call.
    const gobject::Handle<GDBusMessage> dropped{message};
    return nullptr;
  }
  return message;
}

enum class Hang { kOwnedSilent, kActivatedNeverClaimed };

void PrintTo(Hang hang, std::ostream* out) {
  *out << (hang == Hang::kOwnedSilent ? "owned and silent" : "activated, never claimed");
}

// The hung portal for the length of a test.
class HungPortal {
 public:
  explicit HungPortal(Hang hang) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return;
    // A connection of its own: the filter sees only what is sent to the portal's name.
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus_) return;
    if (hang == Hang::kOwnedSilent) {
      g_dbus_connection_add_filter(bus_.get(), swallow_calls, nullptr, nullptr);
      ok_ = call_bus(bus_.get(), "RequestName", g_variant_new("(su)", kPortal, 4u));
      return;
    }
    // The session bus reads the user's service folder again when asked to.
    const char* data = g_getenv("XDG_DATA_HOME");
    if (!data) return;
    service_file_ = fs::path(data) / "dbus-1" / "services" / (std::string(kPortal) + ".service");
    fs::create_directories(service_file_.parent_path());
    // Started, it lives on without taking the name; the bus gives up on it after its time-out.
    std::ofstream(service_file_) << "[D-BUS Service]\nName=" << kPortal
                                 << "\nExec=/bin/sleep 120\n";
    ok_ = call_bus(bus_.get(), "ReloadConfig", nullptr);
  }
  ~HungPortal() {
    if (!service_file_.empty()) {
      std::error_code ignored;
      fs::remove(service_file_, ignored);
      if (bus_) call_bus(bus_.get(), "ReloadConfig", nullptr);
    }
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }
  HungPortal(const HungPortal&) = delete;
  HungPortal& operator=(const HungPortal&) = delete;

  bool ok() const { return ok_; }

 private:
  gobject::Handle<GDBusConnection> bus_;
  fs::path service_file_;
  bool ok_ = false;
};

class HungPortalStart : public ::testing::TestWithParam<Hang> {};

// Signed out, the program's first poll opens the service's sign-in page in the dashboard window:
// the web context, a web process, the network process and the page's load all come after the
// start, as does the tray icon.
TEST_P(HungPortalStart, TheIconRegistersAndTheSignInPageLoads) {
  HungPortal portal(GetParam());
  ASSERT_TRUE(portal.ok()) << "the hung portal could not be put on the bus";
  SniHost host;
  ASSERT_TRUE(host.ok());
  auto started = zelto::testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();

  Profile profile;
  profile.write_settings(R"({"askedLoginItem": true})");
  Program program(profile, {.env = {{"ZELTO_URL", service.http_url}}});

  // One wait for both, from the start: each hung call costs the bus's 25 s time-out, two of them
  // in a row more than the wait's patience.
  bool registered = false;
  bool loaded = false;
  EXPECT_TRUE(eventually(
      [&] {
        registered = registered || !host.items().empty();
        // The page's load wakes the poller, so an overview request follows the page's own.
        loaded = loaded || (service.requests_for("/dashboard/login") >= 1 &&
                            service.requests_for(zelto::testing::kOverviewPath) >= 2);
        return registered && loaded;
      },
      30s))
      << (registered ? "" : "the tray icon did not register; ")
      << (loaded ? "" : "the sign-in page did not load");
  EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Portal, HungPortalStart,
                         ::testing::Values(Hang::kOwnedSilent, Hang::kActivatedNeverClaimed),
                         [](const auto& test) {
                           return test.param == Hang::kOwnedSilent ? "OwnedSilent"
                                                                   : "ActivatedNeverClaimed";
                         });

}  // namespace
}  // namespace zelto::e2e
