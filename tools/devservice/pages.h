#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelto::devservice {

std::string html_escape(std::string_view text);

// The sign-in form. `email` refills the field after a failed attempt; `failed` shows the error.
std::string login_page(std::string_view account, std::string_view password, std::string_view email,
                       bool failed);

// What the dashboard says about the home: a summary of `document`, or of a raw body of
// `raw_body_size` bytes when the overview answers with one. `origin` is this listener's own origin
// ("http://127.0.0.1:PORT"), for the links that must name it in full.
std::string dashboard_page(const nlohmann::json& document, std::optional<std::size_t> raw_body_size,
                           std::string_view account, std::string_view origin);

std::string history_page(std::string_view account);

// Where the hostile pages send the window: another https site, on loopback, that never answers.
inline constexpr std::string_view kLabForeign = "https://localhost:1";

// The hostile pages under /dashboard/lab: the index for an empty `name`, else the page of that
// name; nullopt for none. `other_origin` is this listener under another loopback name.
std::optional<std::string> lab_page(std::string_view name, std::string_view account,
                                    std::string_view other_origin);

// What a frame of the hostile pages shows from the other origin: one colour, #c2185b.
std::string lab_frame_content();

std::string not_found_page();

}  // namespace zelto::devservice
