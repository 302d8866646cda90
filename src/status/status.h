#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelto {

// A value of a small set that the page knows by its word. The code compares and switches on the
// constants; the words appear in the JSON alone. A word converts too, so that tables and tests
// may be written in words: a word outside the set is a programming error.
template <class Self, class Words>
class Word {
 public:
  using Kind = typename Words::Kind;

  constexpr Word(Kind kind = Kind{}) : kind_(kind) {}
  Word(std::string_view word) : kind_(Kind{}) {
    const std::optional<Self> known = parse(word);
    assert(known && "not a word of this set");
    if (known) kind_ = known->kind();
  }
  Word(const char* word) : Word(std::string_view(word)) {}
  Word(const std::string& word) : Word(std::string_view(word)) {}

  constexpr Kind kind() const { return kind_; }
  constexpr std::string_view word() const { return Words::kWords[static_cast<std::size_t>(kind_)]; }
  // The words are literals, so they end in a NUL.
  constexpr const char* c_str() const { return word().data(); }
  operator std::string() const { return std::string(word()); }

  static std::optional<Self> parse(std::string_view word) {
    for (std::size_t i = 0; i < std::size(Words::kWords); ++i) {
      if (Words::kWords[i] == word) return Self(static_cast<Kind>(i));
    }
    return std::nullopt;
  }

  friend constexpr bool operator==(Word a, Word b) { return a.kind_ == b.kind_; }
  friend std::ostream& operator<<(std::ostream& out, Word w) { return out << w.word(); }

 private:
  Kind kind_;
};

struct StateWords {
  enum class Kind : std::uint8_t {
    loading,
    signed_out,
    unreachable,
    no_inverter,
    offline,
    live,
    stale,
    sample
  };
  static constexpr std::string_view kWords[] = {
      "loading", "signed-out", "unreachable", "no-inverter", "offline", "live", "stale", "sample"};
};
// What the status says about the home as a whole.
struct State : Word<State, StateWords> {
  using Word::Word;
  using enum StateWords::Kind;
};

struct DirectionWords {
  enum class Kind : std::uint8_t { charging, discharging, idle };
  static constexpr std::string_view kWords[] = {"charging", "discharging", "idle"};
};
// Which way the battery's power flows.
struct Direction : Word<Direction, DirectionWords> {
  using Word::Word;
  using enum DirectionWords::Kind;
};

// What the popover and the tray show about the home. Field order is the serialized key order.
// The reading fields (percent, direction, battery_watts, runway, grid_on, grid_since, solar,
// load, read_at) are present exactly when there is a reading. Every member has an initializer so
// designated initializers may leave any of them out.
struct Status {
  State state{};
  std::optional<std::int64_t> percent{};
  std::optional<Direction> direction{};
  std::optional<std::string> battery_watts{};
  std::optional<std::string> runway{};
  std::optional<bool> grid_on{};
  std::string grid_noun = "Grid";
  std::optional<std::string> grid_since{};
  std::optional<std::string> solar{};
  std::optional<std::string> load{};
  std::uint64_t alerts = 0;
  std::optional<std::string> read_at{};
  std::string title{};
  std::string tooltip{};
  bool operator==(const Status&) const = default;
};

// A status without a reading ("loading", "signed-out", and the base of "no-inverter" and
// "offline").
Status placeholder_status(State state, std::string_view tooltip);

// The previous status with its readings kept, marked as not reachable.
Status unreachable_status(const Status& previous);

// The fourteen keys in field order, in lower camel case; absent fields are null.
nlohmann::ordered_json status_json(const Status& s);

// status_json as compact text: no white space, UTF-8 written raw. Invalid UTF-8 is replaced
// rather than thrown on.
std::string status_text(const Status& s);

// Turns the service's overview document into a status. Any JSON value is accepted; a value of
// the wrong shape falls back to defaults.
Status derive_status(const nlohmann::json& document);

// The built-in overview shown to homes without an inverter when sample data is switched on.
nlohmann::json sample_overview();

// Marks the status derived from sample_overview() as sample data.
Status mark_sample(Status s);

// «480 W», «1.2 kW», «16 kW»; the sign is dropped.
std::string power_text(double watts);

// «1 min», «59 min», «1 h», «4 h 15 min»; anything below one minute reads «1 min».
std::string duration_text(std::int64_t minutes);

struct Notification {
  std::string title{};
  std::string body;
  bool operator==(const Notification&) const = default;
};

// The desktop notification due when the grid went off or came back between two live readings.
std::optional<Notification> power_notification(const Status& previous, const Status& next);

}  // namespace zelto
