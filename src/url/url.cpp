/*
 * Turns URL text into a Url and writes a Url back out as a string. The parse function trims the
 * input, drops tabs and newlines, and picks the byte or the code point form of basic_parse. That
 * parser is a state machine: one pointer walks the input, and each state fills fields of the Url
 * or hands the same code point on to another state. Components are encoded or normalized as they
 * are stored, so href and the getters only join strings. An absent host, query or fragment differs
 * from an empty one, and href keeps that difference.
 */
#include "url/url.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "url/host.h"
#include "url/text.h"

namespace zelto::url {
namespace {

// Lies beyond the Unicode range, so no decoded code point can equal it. States that encode or
// append must test for it first, because percent_encode and append_utf8 would write it out as
// bytes.
constexpr char32_t kEof = 0xFFFFFFFF;

// A state that only decides where to go steps the pointer back, so that the loop's increment shows
// the same code point to the next state.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// A null port means the scheme is special but has no default port, as with "file". Specialness
// must therefore be tested with find_special and not by asking whether a default port exists.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The comparison is exact, so the scheme must already be in lower case; the scheme state
// lower-cases each letter as it collects it. The result points into the static table, or is null
// for a scheme that is not special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

// Accepts "C|" as well as "C:". The path state rewrites the bar to a colon when it stores the
// first segment of a file URL.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The parser runs on bytes when the input is ASCII and on decoded code points otherwise.
constexpr char32_t code_point(char c) {
  // The step through unsigned char keeps a negative char from being sign-extended into a huge code
  // point.
  return static_cast<unsigned char>(c);
}
constexpr char32_t code_point(char32_t c) {
  return c;
}

// Every unit of the run must be ASCII, since the wide form narrows each code point to one char.
// The copy_run lambda ensures this by stopping at U+007F.
template <typename Char>
void append_ascii(std::string& out, std::basic_string_view<Char> run) {
  if constexpr (std::is_same_v<Char, char>) {
    out.append(run);
  } else {
    const std::size_t old_size = out.size();
    out.resize(old_size + run.size());
    for (std::size_t i = 0; i < run.size(); ++i) out[old_size + i] = static_cast<char>(run[i]);
  }
}

// Code points that end a run which a state copies unchanged (see copy_run below). A superset of
// what a state reacts to is safe: such code points just take the slow path.
constexpr CodePointSet kPathBreaks = add(kPathSet, U"/?#");
// A backslash separates segments only in special URLs. In other URLs it is ordinary path text, so
// kPathBreaks leaves it out and it is copied unchanged.
constexpr CodePointSet kSpecialPathBreaks = add(kPathBreaks, U"\\");
// The space is here although the C0 control set lacks it: the opaque path state has to see each
// space to check what follows it.
constexpr CodePointSet kOpaquePathBreaks = add(kC0ControlSet, U"?# ");
// The brackets must break a run so that the host state can track them, and the colon so that it
// can find the port. An "@" needs no entry, because host reading starts after the last one.
constexpr CodePointSet kHostBreaks = add({}, U":[]/?#\\");

// The letter pair must be the whole rest of the input or be followed by a delimiter: "C:/x" and
// "C|" match, while "C:x" does not.
template <typename Char>
bool starts_with_windows_drive_letter(std::basic_string_view<Char> s) {
  if (s.size() < 2 || !is_ascii_alpha(code_point(s[0])) || (s[1] != ':' && s[1] != '|')) {
    return false;
  }
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_encoded_dot(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_encoded_dot(s);
}

// The dots may be escaped separately, so length 4 covers ".%2e" and "%2e.", and length 6 covers
// "%2e%2e". The length tests also keep the substr calls within range.
bool is_double_dot_segment(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4) {
    return (s[0] == '.' && is_encoded_dot(s.substr(1))) ||
           (is_encoded_dot(s.substr(0, 3)) && s[3] == '.');
  }
  return s.size() == 6 && is_encoded_dot(s.substr(0, 3)) && is_encoded_dot(s.substr(3));
}

}  // namespace

namespace detail {

void shorten_path(Url& url) {
  // A file URL keeps its drive letter: "file:///C:/.." stays at "file:///C:/".
  if (url.scheme_ == "file" && url.path_.size() == 1 &&
      is_normalized_windows_drive_letter(url.path_[0])) {
    return;
  }
  // An empty path stays empty, so surplus ".." segments cannot climb above the root.
  if (!url.path_.empty()) url.path_.pop_back();
}

}  // namespace detail

namespace {

// Folds an explicit default port into "no port", so that same_origin treats https with port 443
// and https without a port as equal. For a scheme without a default port, the comparison with null
// is false and the port is kept.
std::optional<std::uint16_t> effective_port(const Origin& origin) {
  if (origin.port && *origin.port == default_port(origin.scheme)) return std::nullopt;
  return origin.port;
}

}  // namespace

namespace detail {

// The basic URL parser without state override: `input` is already free of leading and trailing
// C0 controls and spaces, and of tabs and newlines.
template <typename Char>
std::optional<Url> basic_parse(std::basic_string_view<Char> input, const Url* base) {
  Url url;
  bool special = false;
  // The scheme is assigned only through this lambda, which keeps `special` in step with it. Later
  // states rely on that flag for backslashes, empty hosts and query encoding.
  auto set_scheme = [&](std::string scheme) {
    url.scheme_ = std::move(scheme);
    special = find_special(url.scheme_) != nullptr;
  };

  State state = State::scheme_start;
  // Shared in turn by the scheme, host, port, file host and path states. Each must leave it empty
  // for the next, except that file_host deliberately hands a drive letter over to the path state.
  std::string buffer;
  // The authority state's buffer is always a run of the input: it is kept as its start.
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t authority_start = kUnset;
  bool at_sign_seen = false;
  // Between "[" and "]" a colon is part of the address and does not start a port, as in
  // "[::1]:80".
  bool inside_brackets = false;
  bool password_token_seen = false;
  const std::size_t n = input.size();

  // "Decrease pointer by 1" may step before the first code point; unsigned wrap-around brings
  // it back to 0 at the next increment.
  for (std::size_t pointer = 0;; ++pointer) {
    // The loop also runs once with the pointer at n, so that the current state sees kEof and can
    // finish its component.
    const char32_t c = pointer < n ? code_point(input[pointer]) : kEof;
    // Appends the run of ASCII code points from `pointer` on that are outside `breaks` and
    // leaves `pointer` on the last of them; false if there is none. Copying runs whole is
    // what the states do one code point at a time, only faster.
    auto copy_run = [&](const CodePointSet& breaks, std::string& out) {
      std::size_t end = pointer;
      // U+007F and everything above it is left to the slow path, which the path, query and
      // fragment states use to percent-encode it.
      while (end < n && code_point(input[end]) < 0x7F && !breaks.contains(code_point(input[end]))) {
        ++end;
      }
      if (end == pointer) return false;
      append_ascii(out, input.substr(pointer, end - pointer));
      // The loop's own increment then lands on the first code point that was not copied. Setting
      // the pointer to `end` would skip that one.
      pointer = end - 1;
      return true;
    };
    auto remaining_starts_with = [&](char32_t next) {
      return pointer + 1 < n && code_point(input[pointer + 1]) == next;
    };
    const bool ends_authority =
        c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(static_cast<char>(ascii_lower(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --pointer;
        }
        break;

      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(static_cast<char>(ascii_lower(c)));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          // A moved-from string has an unspecified value, so it is cleared explicitly before a
          // later state appends to it.
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::file;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special) {
            // No slash is required after the colon here: "https:example.com" still reads
            // example.com as its host.
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = State::path_or_authority;
            ++pointer;
          } else {
            // Set even if nothing follows, so "foo:" has an empty opaque path rather than an empty
            // list of segments.
            url.opaque_path_.emplace();
            state = State::opaque_path;
          }
        } else {
          // Not a scheme after all: start over from the first code point.
          buffer.clear();
          state = State::no_scheme;
          // Wraps to 0 at the next increment. For "docs/a" the slash ends the attempt and the
          // whole text is read again as a relative reference. At the end of input this also keeps
          // the loop from stopping before no_scheme has run.
          pointer = static_cast<std::size_t>(-1);
        }
        break;

      case State::no_scheme:
        // A relative reference needs a base, and a base with an opaque path has no segments to
        // resolve against, so only a reference starting with "#" works there.
        if (base == nullptr || (base->has_opaque_path() && c != '#')) return std::nullopt;
        if (base->has_opaque_path()) {
          set_scheme(base->scheme_);
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::fragment;
        } else if (base->scheme_ != "file") {
          state = State::relative;
          --pointer;
        } else {
          state = State::file;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        // The base is not null here: both states that lead to this one have checked it.
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::relative_slash;
        } else {
          // Everything but the fragment is inherited first and then overridden. An empty reference
          // thus keeps the base's path and query but loses its fragment.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // Drops the base's last segment: "c" against "/a/b" gives "/a/c".
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // The path is not copied, so a reference such as "/x" replaces the base's whole path but
          // keeps its authority.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority: {
        if (authority_start == kUnset) authority_start = pointer;
        const auto buffer_view = input.substr(authority_start, pointer - authority_start);
        if (c == '@') {
          // Credentials: everything up to the last "@"; an earlier "@" is kept, encoded.
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          for (const Char unit : buffer_view) {
            const char32_t code_point_of_buffer = code_point(unit);
            // Only the first colon separates name and password; later ones are encoded. "u:p:q@h"
            // gives the username "u" and the password "p%3Aq", and "a@b@h" gives the username
            // "a%40b".
            if (code_point_of_buffer == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(code_point_of_buffer, kUserinfoSet,
                           password_token_seen ? url.password_ : url.username_);
          }
          authority_start = pointer + 1;
        } else if (ends_authority) {
          if (at_sign_seen && buffer_view.empty()) return std::nullopt;
          // Read the host from where the buffer began.
          pointer = authority_start - 1;
          state = State::host;
        }
        break;
      }

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (ends_authority) {
          --pointer;
          // Only special schemes must have a host at this point; for the others an empty buffer
          // goes on to parse_host.
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else if (!copy_run(kHostBreaks, buffer)) {
          // Reached for a break character or a code point from U+007F up, one at a time.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_utf8(c, buffer);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (ends_authority) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checked after each digit, so the value never exceeds 655359 and a long run of
              // digits cannot overflow. Leading zeros are harmless: "00080" gives 80.
              if (port > 65535) return std::nullopt;
            }
            if (port == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        set_scheme("file");
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A drive letter in the reference replaces the whole inherited path; otherwise only
            // the last segment of the base is dropped.
            if (!starts_with_windows_drive_letter(input.substr(pointer))) {
              shorten_path(url);
            } else {
              url.path_.clear();
            }
            state = State::path;
            --pointer;
          }
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(input.substr(pointer)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        // A colon does not end the host here, since file URLs never enter the port state. That
        // also lets "C:" collect in the buffer for the drive letter test below.
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" has no host: the drive letter stays in the buffer as the first
            // path segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host_.emplace();
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          append_utf8(c, buffer);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            // A final dot segment names a directory, so an empty segment is added to keep the
            // trailing slash: "/a/b/.." becomes "/a/", whereas in "/a/b/../c" the slash leaves
            // room for "c".
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            // Only the first segment of a file URL counts as a drive, so "C|" becomes "C:" there
            // and is left alone elsewhere. shorten_path recognizes only the colon form.
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::fragment;
          }
        } else {
          if (!copy_run(special ? kSpecialPathBreaks : kPathBreaks, buffer)) {
            // A "%" is not in the path set, so escapes already in the input are kept and not
            // encoded twice.
            percent_encode(c, kPathSet, buffer);
          }
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query_.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          // A space before the query or fragment is encoded so that it survives their removal.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            *url.opaque_path_ += "%20";
          } else {
            url.opaque_path_->push_back(' ');
          }
        } else if (c != kEof) {
          if (!copy_run(kOpaquePathBreaks, *url.opaque_path_)) {
            percent_encode(c, kC0ControlSet, *url.opaque_path_);
          }
        }
        break;

      case State::query:
        // Always UTF-8, so each code point is encoded as it comes.
        if (c == '#') {
          url.fragment_.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          // Special URLs also encode the apostrophe, as %27. The query is dereferenced without a
          // test below because each transition into this state creates it first.
          const CodePointSet& set = special ? kSpecialQuerySet : kQuerySet;
          if (!copy_run(set, *url.query_)) percent_encode(c, set, *url.query_);
        }
        break;

      case State::fragment:
        // A further "#" is outside the fragment set and is copied as it is.
        if (c != kEof && !copy_run(kFragmentSet, *url.fragment_)) {
          percent_encode(c, kFragmentSet, *url.fragment_);
        }
        break;
    }
    // A state that stepped back at the end of input has left the pointer below n, so the loop goes
    // round once more and the next state sees kEof too.
    if (pointer == n) break;
  }
  return url;
}

void append_path(const Url& url, std::string& out) {
  if (url.opaque_path_) {
    out += *url.opaque_path_;
    return;
  }
  // The slash goes before each segment, so an empty list gives "" and a single empty segment gives
  // "/".
  for (const std::string& segment : url.path_) {
    out.push_back('/');
    out += segment;
  }
}

}  // namespace detail

bool is_special_scheme(std::string_view scheme) {
  return find_special(scheme) != nullptr;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr ? special->port : std::nullopt;
}

bool same_origin(const Origin& a, const Origin& b) {
  // An opaque origin equals nothing, not even itself.
  if (a.opaque || b.opaque) return false;
  return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

std::string serialize_origin(const Origin& origin) {
  if (origin.opaque) return "null";
  std::string out = origin.scheme + "://" + origin.host;
  // The port is written as held: unlike same_origin, this does not drop a default port from an
  // Origin filled in by other code.
  if (origin.port) out += ":" + std::to_string(*origin.port);
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  // Trimming works on bytes, which cannot damage UTF-8 text because the bytes of multi-byte
  // sequences are 0x80 or above.
  input = input.substr(begin, end - begin);

  auto plain = [](char ch) {
    return static_cast<unsigned char>(ch) < 0x80 && ch != '\t' && ch != '\n' && ch != '\r';
  };
  // The common case is parsed in place, with neither a copy nor decoding.
  if (std::all_of(input.begin(), input.end(), plain)) return detail::basic_parse(input, base);
  if (std::all_of(input.begin(), input.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    std::string stripped;
    stripped.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') stripped.push_back(ch);
    }
    return detail::basic_parse(std::string_view(stripped), base);
  }
  std::u32string code_points;
  // Dropping them only after decoding matters: bytes C3 0A A9 give two U+FFFD, whereas removing
  // the newline first would fuse C3 and A9 into a valid character.
  decode_utf8(input, code_points, /*drop_tab_newline=*/true);
  return detail::basic_parse(std::u32string_view(code_points), base);
}

std::string Url::href() const {
  std::string out;
  // The 16 covers the punctuation and the port: ":", "//", ":", "@", ":65535", "?" and "#" come to
  // 13. The slash of each segment is counted in the loop below.
  std::size_t size = scheme_.size() + username_.size() + password_.size() + 16;
  if (host_) size += host_->size();
  if (opaque_path_) size += opaque_path_->size();
  for (const std::string& segment : path_) size += segment.size() + 1;
  if (query_) size += query_->size();
  if (fragment_) size += fragment_->size();
  out.reserve(size);

  out += scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without the "/." the path's leading "//" would read back as a host.
    out += "/.";
  }
  detail::append_path(*this, out);
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}

std::string Url::pathname() const {
  std::string out;
  detail::append_path(*this, out);
  return out;
}

std::string Url::search() const {
  // A missing and an empty query look the same to the caller; hash() treats the fragment likewise.
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL it wraps, for the web's own schemes only.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return {};
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" ||
      scheme_ == "wss") {
    return {.opaque = false, .scheme = scheme_, .host = host_.value_or(""), .port = port_};
  }
  return {};  // "file" and every other scheme
}

}  // namespace zelto::url
