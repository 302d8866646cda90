#include "lib/poller.h"

#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/popover.h"
#include "lib/service.h"
#include "lib/shared.h"
#include "lib/tray.h"
#include "lib/view.h"
#include "platform/platform.h"

namespace zelto {
namespace {

// A real overview is a few KiB and grows by a line per alert; 1 MiB is some hundred times that and
// its document takes at most some tens of MiB. Anything larger is not an overview.
constexpr std::size_t kMaxOverview = 1024 * 1024;

// Freeing a partly built document takes memory of its own (the JSON library moves a tree onto a
// heap stack to free it, inside a destructor), so running out of memory part way would end the
// program there. Memory put aside before building and given back when it runs out pays for that;
// a document of kMaxOverview bytes needs less than this to be freed.
class Reserve {
 public:
  static constexpr std::size_t kBytes = 32 * 1024 * 1024;

  Reserve() : bytes_(static_cast<char*>(std::malloc(kBytes))) {
    // Never written, so it costs address space, not memory; kept from being optimised away.
    asm volatile("" : : "g"(bytes_) : "memory");
  }
  ~Reserve() { release(); }
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;

  bool held() const { return bytes_ != nullptr; }
  void release() {
    std::free(bytes_);
    bytes_ = nullptr;
  }

 private:
  char* bytes_;
};

// Builds the document as the library's own reader does, but stops, giving back the reserve, when
// memory runs out.
struct GuardedBuilder {
  using json = nlohmann::json;

  nlohmann::detail::json_sax_dom_parser<json> dom;
  Reserve& reserve;
  bool out_of_memory = false;

  template <typename Step>
  bool guard(Step step) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      reserve.release();
      return false;
    }
  }

  bool null() {
    return guard([&] { return dom.null(); });
  }
  bool boolean(bool v) {
    return guard([&] { return dom.boolean(v); });
  }
  bool number_integer(json::number_integer_t v) {
    return guard([&] { return dom.number_integer(v); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return guard([&] { return dom.number_unsigned(v); });
  }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    return guard([&] { return dom.number_float(v, text); });
  }
  bool string(json::string_t& v) {
    return guard([&] { return dom.string(v); });
  }
  bool binary(json::binary_t& v) {
    return guard([&] { return dom.binary(v); });
  }
  bool start_object(std::size_t n) {
    return guard([&] { return dom.start_object(n); });
  }
  bool key(json::string_t& v) {
    return guard([&] { return dom.key(v); });
  }
  bool end_object() {
    return guard([&] { return dom.end_object(); });
  }
  bool start_array(std::size_t n) {
    return guard([&] { return dom.start_array(n); });
  }
  bool end_array() {
    return guard([&] { return dom.end_array(); });
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    return dom.parse_error(position, token, error);
  }
};

enum class Parsed { document, not_one_value, out_of_memory };

// One JSON value of any type with nothing but white space after it, built into `document`.
Parsed parse_document(const std::string& body, nlohmann::json& document, Reserve& reserve) {
  // The reader would skip a byte-order mark and stop at a NUL as if the text ended there;
  // neither belongs to one JSON value.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string::npos) {
    return Parsed::not_one_value;
  }
  GuardedBuilder builder{nlohmann::detail::json_sax_dom_parser<nlohmann::json>(document, false),
                         reserve};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(body, &builder);
  } catch (const std::bad_alloc&) {
    // Out of memory in the reader itself, between two steps of the builder.
    builder.out_of_memory = true;
    reserve.release();
  }
  if (builder.out_of_memory) return Parsed::out_of_memory;
  return ok && !builder.dom.is_errored() ? Parsed::document : Parsed::not_one_value;
}

Status fetch_overview(const Status& prev) {
  const auto cookie_url = service_url("/dashboard/");
  if (!cookie_url) return unreachable_status(prev);
  const auto cookies = platform::cookie_header(cookie_url->href());
  if (!cookies) return unreachable_status(prev);

  const auto overview = service_url("/dashboard/api/zelto/overview");
  if (!overview) return unreachable_status(prev);
  const HttpResult result =
      http_get(*shared().client, overview->href(),
               {{"accept", "application/json"}, {"cookie", *cookies}}, kMaxOverview);
  const auto* response = std::get_if<HttpResponse>(&result);
  if (response == nullptr) return unreachable_status(prev);
  if (response->status == 401) {
    return placeholder_status("signed-out", "Zelto: sign in to see your home");
  }
  if (response->status < 200 || response->status > 299) return unreachable_status(prev);
  if (!response->body) return unreachable_status(prev);
  // Declared before the reserve, so that the reserve is given back before the document is freed.
  nlohmann::json document;
  Reserve reserve;
  if (!reserve.held()) return unreachable_status(prev);
  if (parse_document(*response->body, document, reserve) != Parsed::document) {
    return unreachable_status(prev);
  }
  try {
    return derive_status(document);
  } catch (const std::bad_alloc&) {
    reserve.release();
    return unreachable_status(prev);
  }
}

}  // namespace

void wake_poller() {
  shared().wake.raise();
}

Status fetch_status(const Status& prev) {
  if (!platform::window_exists(kPopoverLabel)) return prev;
  try {
    return fetch_overview(prev);
  } catch (const std::bad_alloc&) {
    return unreachable_status(prev);
  }
}

std::chrono::milliseconds poll_cycle(bool& first) {
  Shared& s = shared();
  const Status prev = s.status.get();
  Status next = fetch_status(prev);
  if (s.settings.get().sample && next.state == "no-inverter") {
    next = mark_sample(derive_status(sample_overview()));
  }
  const bool signed_out = next.state == "signed-out";
  const Status old = s.status.get();
  s.status.set(next);

  // What the answer changes on the desktop, and the next wait, in one visit to the UI thread:
  // each visit wakes both threads.
  std::chrono::milliseconds interval{};
  platform::call([&] {
    set_tray_tooltip(next.tooltip);
    if (const auto notice = power_notification(old, next);
        notice && s.settings.get().notify_power) {
      platform::notify(notice->title, notice->body);
    }
    emit_state();

    if (first && signed_out) {
      open_dashboard("/dashboard/login");
    } else if (!s.settings.get().asked_login_item && !signed_out &&
               (first || prev.state == "signed-out")) {
      show_popover();
    }
    interval = poll_interval();
  });
  first = false;
  return interval;
}

std::chrono::milliseconds poll_interval() {
  const bool visible =
      platform::window_exists(kPopoverLabel) && platform::is_visible(kPopoverLabel).value_or(false);
  return visible ? std::chrono::seconds(10) : std::chrono::seconds(30);
}

void poll_loop() {
  bool first = true;
  for (;;) {
    std::chrono::milliseconds interval{};
    try {
      interval = poll_cycle(first);
    } catch (const std::bad_alloc&) {
      // Memory ran out on the way; the next cycle starts afresh.
    }
    if (interval.count() == 0) interval = poll_interval();
    // Fixed when the wait begins: showing the popover meanwhile wakes the poller instead.
    shared().wake.wait_for(interval);
  }
}

}  // namespace zelto
