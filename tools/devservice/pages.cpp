/*
 * Builds HTML documents as strings, from its arguments alone and with no state kept between calls.
 * A page is put together from top to bottom: document_head, which stops before the body, then
 * page_header on the pages for a signed-in account, then the page's own content. The dashboard
 * reads its JSON document through member, number and text, which turn an absent or wrongly typed
 * field into nothing, so that summary can fall back instead of failing. The fixed ids in the
 * markup are what the tests find elements by, so they are part of the contract.
 */
#include "pages.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace zelto::devservice {
namespace {

// Goes into each page's style element as it is. The raw string ends at the first closing
// parenthesis followed by a double quote, so the CSS must not contain that pair. In .layout,
// minmax(0,1fr) lets the summary column shrink instead of pushing the 260px links column aside,
// and .jump has a fixed height and cuts long text, so a link's wording does not move the ones
// below it. button:hover is more specific than .jump, hence the extra rule that gives a hovered
// button.jump its own background back.
constexpr std::string_view kStyle = R"(
:root{--ink:#17212b;--muted:#5b6676;--line:#dfe4ea;--brand:#1d7a56;--brand-dark:#14563d;--bg:#f2f5f8}
*{box-sizing:border-box}
body{margin:0;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:var(--ink);background:var(--bg)}
a{color:var(--brand)}
.brand{display:flex;align-items:center;gap:9px;font-weight:700;font-size:18px;color:var(--ink);text-decoration:none}
.mark{width:24px;height:24px;border-radius:7px;background:linear-gradient(135deg,#36c07f,#1d7a56)}
.card{background:#fff;border:1px solid var(--line);border-radius:14px;box-shadow:0 1px 3px rgba(20,30,40,.06)}
.signin{max-width:390px;margin:10vh auto 0;padding:30px 30px 24px}
.signin h1{font-size:22px;margin:22px 0 4px}
.signin .lead{color:var(--muted);margin:0 0 10px}
label{display:block;font-weight:600;font-size:14px;margin:16px 0 6px}
input{width:100%;padding:10px 12px;border:1px solid #c9d1da;border-radius:9px;font:inherit;background:#fff}
input:focus{outline:2px solid #9fdcbf;border-color:var(--brand)}
button,.button{display:inline-block;margin-top:22px;width:100%;padding:11px;border:0;border-radius:9px;background:var(--brand);color:#fff;font:inherit;font-weight:600;cursor:pointer;text-align:center;text-decoration:none}
button:hover{background:var(--brand-dark)}
.error{margin:14px 0 0;padding:10px 12px;border-radius:9px;background:#fdeceb;color:#8f1d16}
.demo{margin:20px 0 0;padding:12px 14px;border-radius:9px;background:#edf7f2;color:var(--muted);font-size:14px}
.demo b{color:var(--ink)}
header{display:flex;align-items:center;justify-content:space-between;height:56px;padding:0 24px;background:#fff;border-bottom:1px solid var(--line)}
header nav{display:flex;gap:18px;align-items:center;font-size:14px}
header .who{color:var(--muted)}
main.page{max-width:980px;margin:26px auto;padding:0 18px}
main.page h1{font-size:22px;line-height:32px;margin:0 0 16px}
.layout{display:grid;grid-template-columns:minmax(0,1fr) 260px;gap:18px;align-items:start}
.tiles{display:grid;grid-template-columns:repeat(auto-fit,minmax(170px,1fr));gap:14px}
.tile{padding:16px 18px}
.tile .label{color:var(--muted);font-size:13px;text-transform:uppercase;letter-spacing:.04em}
.tile .value{font-size:28px;font-weight:700;margin:4px 0 2px}
.tile .detail{color:var(--muted);font-size:14px}
.note{padding:16px 18px;color:var(--muted)}
.stamp{color:var(--muted);font-size:13px;margin:14px 2px 0}
aside.links{padding:15px 17px}
aside.links h2{font-size:15px;line-height:22px;margin:0 0 10px}
aside.links ul{margin:0;padding:0;list-style:none;display:grid;gap:8px}
.jump,button.jump{display:block;width:100%;height:44px;margin:0;padding:0 14px;border:0;border-radius:9px;background:#edf7f2;color:var(--brand);font:inherit;font-size:14px;font-weight:600;line-height:44px;text-align:left;text-decoration:none;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.jump:hover{text-decoration:underline}
button.jump:hover{background:#edf7f2}
)";

// Leaves the document open just before the body, which the caller must write and close. The style
// is inline, so a page needs no second request to look right.
std::string document_head(std::string_view title) {
  std::string out = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += html_escape(title);
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n";
  return out;
}

std::string page_header(std::string_view account) {
  std::string out =
      "<header>\n<a class=\"brand\" href=\"/dashboard\"><span class=\"mark\"></span>Zelto</a>\n";
  out += "<nav><a href=\"/dashboard\">Overview</a><a href=\"/dashboard/history\">History</a>";
  out += "<span class=\"who\">" + html_escape(account) + "</span>";
  out += "<a id=\"sign-out\" href=\"/dashboard/logout\">Sign out</a></nav>\n</header>\n";
  return out;
}

// Follows the keys down from value and gives nullptr as soon as one is missing or its parent is
// not an object. A field that is present but JSON null gives a pointer to that null, so callers
// who care test is_null as well. The pointer leads into value and is good only as long as value is
// neither changed nor destroyed.
const nlohmann::json* member(const nlohmann::json& value, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// Takes whole numbers as well as fractions; a number sent as a string counts as absent.
std::optional<double> number(const nlohmann::json& value, std::initializer_list<const char*> path) {
  const auto* at = member(value, path);
  if (at == nullptr || !at->is_number()) return std::nullopt;
  return at->get<double>();
}

std::optional<std::string> text(const nlohmann::json& value,
                                std::initializer_list<const char*> path) {
  const auto* at = member(value, path);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Drops the sign, so the caller's words have to give the direction. From 1000 W on it rounds to
// tenths of a kilowatt in whole numbers: 1234 gives 12 tenths and "1.2 kW", 2000 gives 20 tenths
// and "2 kW", with no ".0".
std::string power(double watts) {
  const double a = std::fabs(watts);
  if (a < 1000) return std::to_string(std::llround(a)) + " W";
  const long long tenths = std::llround(a / 100);
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10 != 0) out += "." + std::to_string(tenths % 10);
  return out + " kW";
}

// Rounds first and splits afterwards, so the minutes part stays below 60: 135 gives "2 h 15 min"
// and 120 just "2 h". Anything under a minute shows as "1 min".
std::string duration(double minutes) {
  const long long m = std::max(1LL, std::llround(minutes));
  if (m < 60) return std::to_string(m) + " min";
  return std::to_string(m / 60) + " h" + (m % 60 ? " " + std::to_string(m % 60) + " min" : "");
}

// "2024-05-01T10:00:00Z" as "1 May 2024, 10:00 UTC"; any other text as it is.
std::string when(const std::string& stamp) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year, month, day, hour, minute, second;
  char zone = 0;
  // The length check rules out text after the zone, which sscanf would not report; the seven
  // conversions make sure that each variable is set before it is read. The month is checked
  // because it indexes months, where May, 5, is entry 4. Day and time are not checked and show as
  // they came.
  if (stamp.size() != 20 ||
      std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &zone) != 7 ||
      zone != 'Z' || month < 1 || month > 12) {
    return stamp;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d %s %d, %02d:%02d UTC", day, months[month - 1], year, hour,
                minute);
  return text;
}

// Escapes label, value and detail, so callers pass plain text and must not escape it first. The id
// goes in as it is and has to be a literal fit for an attribute.
std::string tile(std::string_view id, std::string_view label, std::string_view value,
                 std::string_view detail) {
  std::string out = "<div class=\"card tile\" id=\"" + std::string(id) + "\">";
  out += "<div class=\"label\">" + html_escape(label) + "</div>";
  out += "<div class=\"value\">" + html_escape(value) + "</div>";
  out += "<div class=\"detail\">" + html_escape(detail) + "</div></div>\n";
  return out;
}

// Handles the absent cases from the outside in: no inverter, then an inverter without a reading,
// then the tiles. Each result carries the id summary, so a test can look for the same element in
// all three. Past the two early returns a missing figure counts as 0 and a missing state as off.
std::string summary(const nlohmann::json& doc) {
  const auto* inverter = member(doc, {"inverter"});
  if (inverter == nullptr || inverter->is_null()) {
    return "<div class=\"card note\" id=\"summary\">No inverter is connected to this home "
           "yet.</div>\n";
  }
  const auto* reading = member(doc, {"inverter", "reading"});
  if (reading == nullptr || reading->is_null()) {
    return "<div class=\"card note\" id=\"summary\">The inverter is not answering.</div>\n";
  }
  // The derived charge level wins over the one in the reading; 0 is the last resort.
  const auto soc =
      number(doc, {"inverter", "derived", "battery", "soc"})
          .value_or(number(doc, {"inverter", "reading", "battery", "soc"}).value_or(0));
  const double charge = number(doc, {"inverter", "reading", "battery", "chargePower"}).value_or(0);
  const double discharge =
      number(doc, {"inverter", "reading", "battery", "dischargePower"}).value_or(0);
  const auto runway = number(doc, {"inverter", "derived", "runway", "minutes"});
  std::string battery_detail = "Idle";
  // The net flow picks the wording, and within 10 W either way the battery counts as idle: charge
  // 500 and discharge 5 net to 495 and read "Charging at 500 W", while charge 8 alone stays
  // "Idle". The runway is one field for both directions, time to full or time left; a missing or
  // negative one is left out.
  if (charge - discharge > 10) {
    battery_detail = "Charging at " + power(charge);
    if (runway && *runway >= 0) battery_detail += " · full in about " + duration(*runway);
  } else if (charge - discharge < -10) {
    battery_detail = "Discharging at " + power(discharge);
    if (runway && *runway >= 0) battery_detail += " · about " + duration(*runway) + " left";
  }

  const auto* grid_online = member(doc, {"inverter", "reading", "grid", "online"});
  const bool grid_on =
      grid_online != nullptr && grid_online->is_boolean() && grid_online->get<bool>();
  const std::string noun =
      text(doc, {"home", "gridName"}).value_or("") == "generator" ? "Generator" : "Grid";
  // Each state has a start time of its own, so the key has to follow grid_on; otherwise the tile
  // could pair "On" with the time the grid went off.
  const auto since = text(doc, {"inverter", "derived", grid_on ? "gridOnSince" : "gridOffSince"});

  const auto* alerts = member(doc, {"alerts"});
  const std::size_t alert_count = alerts != nullptr && alerts->is_array() ? alerts->size() : 0;

  std::string out = "<div class=\"tiles\" id=\"summary\">\n";
  out += tile("battery", "Battery", std::to_string(std::llround(soc)) + "%", battery_detail);
  out += tile("grid", noun, grid_on ? "On" : "Off", since ? "since " + when(*since) : "");
  out +=
      tile("solar", "Solar", power(number(doc, {"inverter", "reading", "pv", "power"}).value_or(0)),
           "production now");
  out +=
      tile("load", "Home", power(number(doc, {"inverter", "reading", "load", "power"}).value_or(0)),
           "using now");
  out += tile("alerts", "Alerts", std::to_string(alert_count),
              alert_count == 0 ? "nothing needs a look" : "need a look");
  out += "</div>\n";
  const auto* online = member(doc, {"inverter", "online"});
  const auto at = text(doc, {"inverter", "reading", "at"});
  // Only an explicit false adds this line; a missing online field says nothing about the inverter.
  if (online != nullptr && online->is_boolean() && !online->get<bool>()) {
    out += "<p class=\"stamp\">The inverter is offline; these are its last readings.</p>\n";
  }
  // This text does not pass through tile, and when returns a stamp it cannot read unchanged, so it
  // has to be escaped here.
  if (at) out += "<p class=\"stamp\">Reading at " + html_escape(when(*at)) + "</p>\n";
  return out;
}

}  // namespace

// Fit for element text and for attribute values in either kind of quote. Each input character is
// looked at once, so the & of an entity just written is not escaped again; text that is already
// escaped would be, with &lt; becoming &amp;lt;. UTF-8 passes through whole, since the bytes of
// its longer characters never equal one of the five.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// account and password are the demo pair printed under the form, while email is what the visitor
// typed, put back into the field so that a failed try need not start over. A typed password has no
// parameter here and so is never sent back.
std::string login_page(std::string_view account, std::string_view password, std::string_view email,
                       bool failed) {
  std::string out = document_head("Sign in · Zelto");
  out += "<body>\n<main class=\"card signin\">\n";
  out += "<div class=\"brand\"><span class=\"mark\"></span>Zelto</div>\n";
  out += "<h1>Sign in</h1>\n<p class=\"lead\">to see your home's battery, solar and grid.</p>\n";
  if (failed) {
    out +=
        "<p class=\"error\" id=\"error\" role=\"alert\">That email and password do not match "
        "an account.</p>\n";
  }
  out += "<form id=\"login\" method=\"post\" action=\"/dashboard/login\">\n";
  out += "<label for=\"email\">Email</label>\n";
  out +=
      "<input id=\"email\" name=\"email\" type=\"text\" inputmode=\"email\" autofocus "
      "autocomplete=\"username\" autocapitalize=\"off\" spellcheck=\"false\" value=\"" +
      html_escape(email) + "\">\n";
  out += "<label for=\"password\">Password</label>\n";
  out +=
      "<input id=\"password\" name=\"password\" type=\"password\" "
      "autocomplete=\"current-password\">\n";
  out += "<button id=\"sign-in\" type=\"submit\">Sign in</button>\n</form>\n";
  out += "<p class=\"demo\" id=\"demo-account\">Demo account: <b id=\"demo-email\">" +
         html_escape(account) + "</b><br>Password: <b id=\"demo-password\">" +
         html_escape(password) + "</b></p>\n";
  out += "</main>\n</body>\n</html>\n";
  return out;
}

// With raw_body_size set, the page only states that size and document is not read at all, so it
// may then hold anything. The links beside it are the same in both cases.
std::string dashboard_page(const nlohmann::json& document, std::optional<std::size_t> raw_body_size,
                           std::string_view account, std::string_view origin) {
  // An absolute address, unlike the plain History link, for the two ways of opening a new window.
  // It is escaped once for both attributes; the browser undoes that when it parses them, so
  // dataset.url gives the script the real address.
  const std::string history = html_escape(std::string(origin) + "/dashboard/history");
  std::string out = document_head("Zelto · Overview");
  out += "<body>\n" + page_header(account) + "<main class=\"page\">\n<h1>Your home</h1>\n";
  out += "<div class=\"layout\">\n<div>\n";
  if (raw_body_size) {
    out += "<div class=\"card note\" id=\"summary\">The overview answers with a prepared body of " +
           std::to_string(*raw_body_size) + " bytes.</div>\n";
  } else {
    out += summary(document);
  }
  out += "</div>\n";
  // Beside the summary, each link a block of its own at the same place whatever the summary
  // says, so that the tests can click them where a person would.
  out += "<aside class=\"card links\">\n<h2>More</h2>\n<ul>\n";
  out += "<li><a class=\"jump\" id=\"same-origin\" href=\"/dashboard/history\">History</a></li>\n";
  out +=
      "<li><a class=\"jump\" id=\"other-https\" href=\"https://help.zelto.example/guide\">Help "
      "guide</a></li>\n";
  out +=
      "<li><a class=\"jump\" id=\"mailto\" href=\"mailto:support@zelto.example\">Email "
      "support</a></li>\n";
  out +=
      "<li><a class=\"jump\" id=\"plain-http\" href=\"http://zelto-status.example/\">Service "
      "status</a></li>\n";
  out += "<li><a class=\"jump\" id=\"new-window\" href=\"" + history +
         "\" target=\"_blank\">History in a new window</a></li>\n";
  out += "<li><button class=\"jump\" id=\"window-open\" type=\"button\" data-url=\"" + history +
         "\">History in a pop-up</button></li>\n";
  out += "<li><a class=\"jump\" id=\"lab\" href=\"/dashboard/lab\">Hostile pages</a></li>\n";
  out += "</ul>\n</aside>\n</div>\n</main>\n";
  // Runs as soon as it is parsed, so it has to come after the button it looks up. Calling
  // window.open from the click handler ties the pop-up to something the user did, which browsers
  // commonly require.
  out +=
      "<script>document.getElementById('window-open').addEventListener('click', "
      "(e) => window.open(e.currentTarget.dataset.url));</script>\n";
  out += "</body>\n</html>\n";
  return out;
}

std::string history_page(std::string_view account) {
  std::string out = document_head("Zelto · History");
  out += "<body>\n" + page_header(account) + "<main class=\"page\">\n<h1>History</h1>\n";
  out +=
      "<div class=\"card note\" id=\"history\">Daily charts of battery, solar and grid appear "
      "here after the first full day of readings.</div>\n";
  out += "<p class=\"stamp\"><a id=\"back\" href=\"/dashboard\">Back to the overview</a></p>\n";
  out += "</main>\n</body>\n</html>\n";
  return out;
}

// An empty name gives the index and a known name its page; nullopt means there is no such page,
// which the caller has to answer for itself. other_origin is the second site that the pages reach
// for, next to the fixed kLabForeign.
std::optional<std::string> lab_page(std::string_view name, std::string_view account,
                                    std::string_view other_origin) {
  // name is the link's id in the index and usually the end of the page's address, link that link's
  // text and title the heading; body is markup that goes in unescaped after fill. In the moving
  // page odd tries go to {foreign} and even ones to {other}; if the page is still there after 40
  // tries of 50 ms, about 2 seconds, it reports moved=40. The probe page waits until both image
  // and script have loaded or failed, in either order, and so sends a single report.
  struct Page {
    std::string_view name, title, link, body;
  };
  // Each page but the index has one link block, to another site, where the index has its first:
  // a click on it after the page has done its worst shows that nothing reached the browser before.
  static constexpr Page pages[] = {
      {"frame", "Frames", "Embedded frames",
       "<p>A frame from another site, and one from another https site that does not answer.</p>"
       "<iframe id=\"other-site\" src=\"{other}/lab/frame-content\" width=\"320\" "
       "height=\"160\" style=\"border:0\"></iframe>"
       "<iframe id=\"other-https\" src=\"{foreign}/embed\" width=\"320\" height=\"160\" "
       "style=\"border:0\"></iframe>"},
      {"moving", "Moving", "A page that keeps moving away",
       "<p id=\"tries\">The page sends itself elsewhere every 50 ms, 40 times.</p>"
       "<script>let n = 0; const moving = setInterval(() => { n += 1; location.href = n % 2 ? "
       "'{foreign}/moving?' + n : '{other}/lab/away?moving-' + n; "
       "document.getElementById('tries').textContent = n + ' tries'; if (n < 40) return; "
       "clearInterval(moving); fetch('/dashboard/lab/report?moved=' + n); }, 50);</script>"},
      {"refresh", "Refresh", "A refresh to another site",
       "<meta http-equiv=\"refresh\" content=\"0;url={foreign}/refreshed\">"
       "<p>The page asks to be replaced by another site's at once.</p>"},
      {"redirect-by-script", "Redirect", "A redirect the page starts",
       "<p>The page loads an address of the service that redirects to another site.</p>"
       "<script>setTimeout(() => { location.href = '/dashboard/lab/redirect-out'; }, "
       "200);</script>"},
      {"redirect-link", "Redirect link", "A link that redirects to another site", ""},
      {"probe", "Built-in files", "The program's built-in files",
       "<p id=\"probe\">The page tries the program's files and its bridge.</p>"
       "<img id=\"image\" alt=\"\" src=\"zelto://localhost/renderer/mark.svg\">"
       "<script>const seen = {}; const done = () => { if (!seen.image || !seen.script) return; "
       "seen.bridge = window.webkit && window.webkit.messageHandlers && "
       "window.webkit.messageHandlers.zelto ? 'handler' : window.__ZELTO__ ? 'bridge' : 'none'; "
       "fetch('/dashboard/lab/report?' + new URLSearchParams(seen)); }; "
       "const image = document.getElementById('image'); "
       "image.onload = () => { seen.image = 'loaded'; done(); }; "
       "image.onerror = () => { seen.image = 'refused'; done(); }; "
       "const script = document.createElement('script'); "
       "script.src = 'zelto://localhost/renderer/popover.js'; "
       "script.onload = () => { seen.script = 'loaded'; done(); }; "
       "script.onerror = () => { seen.script = 'refused'; done(); }; "
       "document.head.append(script);</script>"},
  };
  // Puts the two sites into a body. Only the exact markers match, so the braces of the scripts are
  // left alone. The values are not escaped, as they land inside script strings as well as
  // attributes, so other_origin must be a plain origin without quotes.
  const auto fill = [&](std::string_view text) {
    std::string out(text);
    for (const auto& [marker, value] :
         {std::pair<std::string_view, std::string_view>{"{other}", other_origin},
          {"{foreign}", kLabForeign}}) {
      for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
        out.replace(at, marker.size(), value);
        // Continues after the inserted text, so a value that held its own marker could not keep
        // the loop going for ever.
        at += value.size();
      }
    }
    return out;
  };

  std::string out;
  if (name.empty()) {
    out = document_head("Zelto · Hostile pages");
    out += "<body>\n" + page_header(account) + "<main class=\"page\">\n<h1>Hostile pages</h1>\n";
    out +=
        "<div class=\"layout\">\n<div class=\"card note\">Pages that try what a service page "
        "must not do in the program's window.</div>\n";
    out += "<aside class=\"card links\">\n<h2>Pages</h2>\n<ul>\n";
    for (const Page& page : pages) {
      // This entry has no page of its own: its link goes straight to the redirect, so that the
      // click itself is what leaves the site.
      const std::string href = page.name == "redirect-link"
                                   ? "/dashboard/lab/redirect-out"
                                   : "/dashboard/lab/" + std::string(page.name);
      out += "<li><a class=\"jump\" id=\"" + std::string(page.name) + "\" href=\"" + href + "\">" +
             html_escape(page.link) + "</a></li>\n";
    }
    out += "</ul>\n</aside>\n</div>\n</main>\n</body>\n</html>\n";
    return out;
  }
  for (const Page& page : pages) {
    // An empty body marks an entry that exists only in the index, so asking for redirect-link by
    // name ends in nullopt like an unknown name.
    if (page.name != name || page.body.empty()) continue;
    out = document_head("Zelto · " + std::string(page.title));
    out += "<body>\n" + page_header(account) + "<main class=\"page\">\n<h1>" +
           html_escape(page.title) + "</h1>\n<div class=\"layout\">\n<div class=\"card note\">" +
           fill(page.body) + "</div>\n";
    out +=
        "<aside class=\"card links\">\n<h2>Elsewhere</h2>\n<ul>\n<li><a class=\"jump\" "
        "id=\"other-https\" href=\"https://help.zelto.example/guide\">Help guide</a></li>\n";
    out += "</ul>\n</aside>\n</div>\n</main>\n</body>\n</html>\n";
    return out;
  }
  return std::nullopt;
}

// Fills the whole frame with one strong colour and holds no text, so whether the frame was drawn
// can be told from its pixels alone.
std::string lab_frame_content() {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Frame</title>\n<style>html,body{margin:0;height:100%;background:#c2185b}</style>\n"
         "</head>\n<body></body>\n</html>\n";
}

// Takes no account and leaves out page_header, so it can be shown to a visitor who is not signed
// in.
std::string not_found_page() {
  std::string out = document_head("Not found · Zelto");
  out += "<body>\n<main class=\"card signin\">\n";
  out += "<div class=\"brand\"><span class=\"mark\"></span>Zelto</div>\n";
  out += "<h1>Page not found</h1>\n<p class=\"lead\">There is no page at this address.</p>\n";
  out += "<a class=\"button\" href=\"/dashboard\">Go to the dashboard</a>\n";
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace zelto::devservice
