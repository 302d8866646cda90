#include "lib/poll_outcome.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

namespace zelto {
namespace {

// Freeing a partly built document takes memory of its own (the JSON library moves a tree onto a
// heap stack to free it, inside a destructor), so running out of memory part way would end the
// program there. Memory put aside before building and given back when it runs out pays for that.
// That stack holds at most every value inside the outermost one, and each takes two bytes of text
// at least (the value and its comma or bracket); at 16 bytes a value, three times over while the
// stack grows (the old buffer and one twice its size), that is under kPerByte bytes for each byte
// of the body. A usual answer is a few hundred bytes: its reserve comes from the heap, below the
// size that the allocator maps on its own, instead of a map and unmap every poll. A larger one
// gets the reserve that covers kMaxOverview bytes.
class Reserve {
 public:
  static constexpr std::size_t kPerByte = 32;
  static constexpr std::size_t kSmallBody = 2 * 1024;
  static constexpr std::size_t kBytes = 32 * 1024 * 1024;
  static_assert(kPerByte * kMaxOverview <= kBytes);

  explicit Reserve(std::size_t body_bytes)
      : bytes_(static_cast<char*>(std::malloc(
            body_bytes <= kSmallBody ? kPerByte * std::max<std::size_t>(body_bytes, 1) : kBytes))) {
    // Never written, so a large one costs address space, not memory; kept from being optimised
    // away.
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

}  // namespace

Status poll_outcome(const HttpResult& result, const Status& prev) {
  if (!result) return unreachable_status(prev);
  const HttpResponse* const response = &*result;
  if (response->status == 401) {
    return placeholder_status(State::signed_out, "Zelto: sign in to see your home");
  }
  if (response->status < 200 || response->status > 299) return unreachable_status(prev);
  if (!response->body) return unreachable_status(prev);
  // Declared before the reserve, so that the reserve is given back before the document is freed.
  nlohmann::json document;
  Reserve reserve(response->body->size());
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

Prompt poll_prompt(bool first, const Status& prev, const Status& next, bool asked_login_item) {
  const bool signed_out = next.state == State::signed_out;
  if (first && signed_out) return Prompt::sign_in;
  if (!asked_login_item && !signed_out && (first || prev.state == State::signed_out)) {
    return Prompt::welcome;
  }
  return Prompt::none;
}

}  // namespace zelto
