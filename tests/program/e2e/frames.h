#pragma once

// What a window shows, read from the X server, and whether it shows one of two pictures: for the
// checks and the benchmark of what the popover's first frame after a click shows.

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;  // Xlib's Display, kept out of here: its macros clash with other headers

namespace zelto::e2e {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// A rectangle of a window's pixels.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// The pixels of `box` inside `window`, which must be mapped; nullopt when they cannot be read.
std::optional<Picture> grab(_XDisplay* display, unsigned long window, const Box& box);
// The whole of `window`.
std::optional<Picture> grab(_XDisplay* display, unsigned long window);

// A connection of its own to the X server that hears of a window's maps, unmaps and paints.
class FrameWatch {
 public:
  explicit FrameWatch(unsigned long window);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  bool ok() const { return ok_; }  // connected, and the server reports paints (Damage)
  _XDisplay* display() const { return display_; }

  // Each waits for the next such event and gives the time it was read; nullopt after `timeout`
  // (only a hung program's) or at `end`.
  using Time = std::chrono::steady_clock::time_point;
  std::optional<Time> mapped(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<Time> unmapped(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<Time> painted(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<Time> painted_by(Time end);
  void drain();  // forgets what was reported so far

 private:
  std::optional<Time> next(int type, Time end);
  unsigned long window_;
  _XDisplay* display_ = nullptr;
  int damage_base_ = 0;
  bool ok_ = false;
};

// Where two pictures of the same window differ: the box around it, each picture inside the box
// and the points inside the box that differ.
struct Difference {
  Box box;
  Picture want[2];
  std::vector<std::pair<int, int>> points;
};
// Nullopt when the pictures are the same, or of other sizes.
std::optional<Difference> difference(const Picture& a, const Picture& b);

// Whether `p`, a picture of the difference's box, shows picture `k` (0 or 1) at every point where
// the two differ.
bool shows(const Difference& d, const Picture& p, int k);

// A stand-in service's scenario of a live home at `charge` percent, read at `at` (ISO 8601), its
// answers held back by `delay`: two charges give two pictures of the popover that differ in the
// digits and the gauge's width and colour, and nowhere else.
nlohmann::json live_home(int charge, const std::string& at, std::chrono::milliseconds delay);

}  // namespace zelto::e2e
