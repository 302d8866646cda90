#pragma once

// When a hidden window's page gives its memory back, and when it comes back: a window hidden for
// the time it was given has its page dropped, the address kept, and the next show loads that
// address again. No timer and no web view here; the host runs the steps this says.

#include <chrono>
#include <optional>
#include <string>

namespace zelto::platform::win32 {

enum class ReleaseStep {
  nothing,
  arm,      // start (or restart) the countdown
  disarm,   // stop the countdown
  wait,     // the countdown ended on a page still loading: let it run another round
  release,  // drop the page now; its address is kept
  reload,   // load the kept address again
};

class PageRelease {
 public:
  explicit PageRelease(std::optional<std::chrono::milliseconds> after = std::nullopt)
      : after_(after) {}

  // How long a hidden page waits; nullopt when it is never released.
  std::optional<std::chrono::milliseconds> delay() const { return after_; }
  bool armed() const { return armed_; }
  bool released() const { return kept_.has_value(); }
  // The address the page had when it was dropped.
  const std::optional<std::string>& kept_address() const { return kept_; }

  // The window was hidden.
  ReleaseStep hidden();
  // The window is about to show: the countdown stops, and a dropped page is loaded again
  // (kept_address() says where; it stays kept until loaded()).
  ReleaseStep to_show();
  // The countdown ended. `loading`: the page is still on its way (it would lose where it was
  // going); `visible`: the window shows after all; `address`: where the page is, empty for none.
  ReleaseStep due(bool loading, bool visible, const std::string& address);
  // A page was loaded into the view, the kept one or another: nothing is kept any more.
  void loaded();

 private:
  std::optional<std::chrono::milliseconds> after_;
  bool armed_ = false;
  std::optional<std::string> kept_;
};

}  // namespace zelto::platform::win32
