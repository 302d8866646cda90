// The WebView2 host behind the windows at a page.

#include "platform/win32/web_host.h"

#include <windows.h>

#include <dwmapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/bridge/held_events.h"
#include "platform/bridge/page_file.h"
#include "platform/win32/cookie_cache.h"
#include "platform/win32/hooks.h"
#include "platform/win32/page_release.h"
#include "platform/win32/text.h"
#include "platform/win32/web_pure.h"
#include "platform/win32/web_recovery.h"
#include "platform/win32/web_view.h"
#include "platform/win32/webview2.h"

namespace zelto::platform {
namespace win32 {

namespace {

// An owned COM reference.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* raw) : p_(raw) {}
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(Com other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  // Takes a new reference of a borrowed pointer.
  static Com borrow(T* raw) {
    if (raw) raw->AddRef();
    return Com(raw);
  }
  T** out() {
    *this = Com();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A string the web view hands over, freed with the task allocator.
std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// A COM object of the host's, of one interface: the reference count, and the interface and
// IUnknown asked for by identity. Released by the last reference, as `Derived`.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  ~ComObject() = default;

 private:
  const IID iid_;
  std::atomic<ULONG> refs_{1};
};

// A handler of one of the web view's callbacks: Invoke runs `f`, which nothing may unwind.
template <class Interface, class... Args>
class Handler final : public ComObject<Handler<Interface, Args...>, Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> f)
      : ComObject<Handler, Interface>(iid), f_(std::move(f)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guarded([&] { return f_(args...); }, E_FAIL);
  }

 private:
  std::function<HRESULT(Args...)> f_;
};

template <class Interface, class... Args, class F>
Com<Interface> handler(const IID& iid, F f) {
  return Com<Interface>(
      new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(f))));
}

// The environment's options for the runtime's own entry point: the defaults, as the loader gives
// them when a program sets none.
class Options final : public ComObject<Options, wv2::ICoreWebView2EnvironmentOptions> {
 public:
  Options() : ComObject(wv2::kIidEnvironmentOptions) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // The oldest runtime that has what the host calls (the cookie manager).
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(L"86.0.616.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

 private:
  static HRESULT copy(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text, bytes);
    return S_OK;
  }
};

struct Host {
  Com<wv2::ICoreWebView2Environment> environment;
  // Counts the environments made: a web view of an older one belongs to a browser that is gone.
  unsigned generation = 0;
  bool recreating = false;  // the browser process ended, and its successor is on its way
  std::size_t environment_failures = 0;  // tries in a row that did not make one
  FailureLog browser_failures;
  Com<wv2::ICoreWebView2CookieManager> cookies;  // from the web view of `cookies_from`
  std::string cookies_from;
  CookieCache cookie_cache;
  std::string origin;  // of the built-in pages
  HMODULE library = nullptr;
  // The built-in files decoded, by path, on first use.
  std::map<std::string, std::string, std::less<>> decoded;
};

Host& host() {
  static Host* const instance = new Host;  // never destroyed: the poller may still ask it
  return *instance;
}

}  // namespace

struct WebPage {
  std::string label;
  HWND hwnd = nullptr;
  bool bridge = false;
  bool own_pages = false;  // made for the built-in pages: the only windows they are served to
  Com<wv2::ICoreWebView2Controller> controller;
  Com<wv2::ICoreWebView2> view;
  bool creating = false;              // a controller is on its way
  unsigned generation = 0;            // of the environment the controller belongs to
  std::size_t creation_failures = 0;  // in a row
  std::string pending_url;            // what to load once the view is ready
  std::string address;                // the page last loaded, as the program names it
  bool loaded = false;                // its first page has loaded (again, after a release)
  bool navigating = false;            // a main-frame load is under way
  bool closed = false;
  PageRelease release;
  // A renderer's failures, and whether the reload it called for has not started yet.
  FailureLog renderer_failures;
  bool reload_asked = false;
  // The show that waits for the page to draw: which one, and whether the window is hidden from
  // the screen (cloaked) meanwhile.
  std::uint64_t show_serial = 0;
  bool cloaked = false;
  bridge::HeldEvents held;
  // The main frame's navigation last asked about, and whether a person started it: its redirects
  // carry that on.
  UINT64 navigation = 0;
  bool navigation_by_user = false;
};

namespace {

const std::string& scheme() {
  return shell().config.scheme;
}

std::string view_url(std::string_view url) {
  return to_view_url(url, scheme(), host().origin);
}

std::string program_url(std::string_view url) {
  return from_view_url(url, scheme(), host().origin);
}

std::string source_of(const WebPage& page) {
  if (!page.view) return {};
  LPWSTR uri = nullptr;
  if (FAILED(page.view->get_Source(&uri))) return {};
  return take_string(uri);
}

void post_to_page(WebPage& page, const std::string& json) {
  if (page.view) page.view->PostWebMessageAsJson(widen(json).c_str());
}

void deliver_held(WebPage& page) {
  for (const std::string& message : page.held.take()) post_to_page(page, message);
}

// The user data folder: the profile both windows share, so one cookie store serves them.
std::optional<std::wstring> user_data_folder() {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    CoTaskMemFree(local);
    return std::nullopt;
  }
  const std::filesystem::path folder =
      std::filesystem::path(local) / widen(shell().config.app_id) / L"WebView2";
  CoTaskMemFree(local);
  return folder.wstring();
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
    CoTaskMemFree(path);
    return std::nullopt;
  }
  std::filesystem::path out(path);
  CoTaskMemFree(path);
  return out;
}

// Where the installed runtime of `version` keeps its engine: the per-machine install under
// Program Files (x86), the per-user one under the local application data.
std::vector<std::filesystem::path> runtime_libraries(const std::string& version) {
  const wchar_t* const arch = sizeof(void*) == 8 ? L"x64" : L"x86";
  std::vector<std::filesystem::path> out;
  for (const auto id : {FOLDERID_ProgramFilesX86, FOLDERID_LocalAppData}) {
    const auto base = known_folder(id);
    if (!base) continue;
    const auto folder = *base / L"Microsoft" / L"EdgeWebView" / L"Application" / widen(version);
    out.push_back(folder / L"EBWebView" / arch / L"EmbeddedBrowserWebView.dll");
    out.push_back(folder / L"EmbeddedBrowserWebView.dll");
  }
  return out;
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Starts making the environment through the loader beside the program, or else through the
// installed runtime's own entry point; false with why when neither can be called. `retryable`:
// the call was made and failed, which another try may not.
Result<void> begin_environment(
    const std::wstring& folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed, bool& retryable) {
  Host& h = host();
  retryable = false;
  const auto loader = program_file().parent_path() / L"WebView2Loader.dll";
  std::error_code error;
  if (std::filesystem::is_regular_file(loader, error)) {
    h.library = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h.library) return fail("WebView2Loader.dll beside the program cannot be loaded");
    const auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(reinterpret_cast<void*>(
        GetProcAddress(h.library, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return fail("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    const HRESULT started = create(nullptr, folder.c_str(), nullptr, completed);
    retryable = FAILED(started);
    if (FAILED(started)) return fail("the WebView2 loader failed (" + hresult_text(started) + ")");
    return {};
  }
  const auto version = find_web_view_runtime();
  if (!version) return fail("no WebView2 runtime is installed");
  for (const auto& library : runtime_libraries(*version)) {
    if (!std::filesystem::is_regular_file(library, error)) continue;
    h.library = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h.library) continue;
    const auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(reinterpret_cast<void*>(
        GetProcAddress(h.library, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) return fail(narrow(library.wstring()) + " has no environment entry point");
    const Com<wv2::ICoreWebView2EnvironmentOptions> options(new Options);
    const HRESULT started = create(true, 0, folder.c_str(), options.get(), completed);
    retryable = FAILED(started);
    if (FAILED(started)) {
      return fail("the WebView2 runtime failed to start (" + hresult_text(started) + ")");
    }
    return {};
  }
  return fail("the runtime's EmbeddedBrowserWebView.dll is not where version " + *version +
              " keeps it");
}

// Runs the messages of this thread until `done` holds or `patience` has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

WebPage* page_of(std::string_view label) {
  Window* const w = find_window(label);
  return w && w->page && !w->page->closed ? w->page.get() : nullptr;
}

bool origin_permitted(std::string_view url) {
  if (url.starts_with("about:")) return true;
  const auto& origins = shell().config.page_origins;
  if (origins.empty()) return true;
  const auto origin = url_origin(url);
  return origin && std::find(origins.begin(), origins.end(), *origin) != origins.end();
}

// The host's timers of a window, beside the window's own show timer (1).
constexpr UINT_PTR kReleaseTimer = 0x5701;  // a hidden page's countdown to its release
constexpr UINT_PTR kDrawnTimer = 0x5702;    // the longest a shown page keeps the window cloaked
constexpr UINT_PTR kRetryTimer = 0x5703;    // the next try at the window's web view
// How long a window shown with news for its page stays off the screen at most, waiting for the
// page to draw it: a click never waits on a busy page for longer.
constexpr UINT kDrawnWaitMs = 50;

std::shared_ptr<WebPage> page_of_window(HWND hwnd) {
  for (const auto& [label, w] : shell().windows) {
    if (w->hwnd == hwnd && w->page && !w->page->closed) return w->page;
  }
  return nullptr;
}

// Where the page is, as the program names it: the view's address, or the last one it loaded
// when the view has none (a renderer or browser gone, a load refused).
std::string current_address(const WebPage& page) {
  std::string address = page.view ? program_url(source_of(page)) : std::string();
  if (address.empty() || address == "about:blank") address = page.address;
  return address;
}

// The window shows on the screen again: the page has drawn, or the wait is over.
void uncloak(WebPage& page) {
  KillTimer(page.hwnd, kDrawnTimer);
  if (!page.cloaked) return;
  page.cloaked = false;
  const BOOL cloak = FALSE;
  DwmSetWindowAttribute(page.hwnd, DWMWA_CLOAK, &cloak, sizeof cloak);
}

// The view goes, and its renderer with it; the page keeps what it needs to load again.
void close_view(WebPage& page) {
  Host& h = host();
  if (h.cookies_from == page.label) {
    h.cookies = {};
    h.cookies_from.clear();
  }
  if (page.controller) page.controller->Close();
  page.controller = {};
  page.view = {};
  page.loaded = false;
  page.navigating = false;
  page.reload_asked = false;
  uncloak(page);
}

// The end of trying: as the start does when the runtime does not start, the user is told and
// the program ends.
[[noreturn]] void give_up(const std::string& why) {
  const std::string message =
      refuse_broken_web_view(find_web_view_runtime().value_or("installed"), why);
  std::fprintf(stderr, "%s: %s\n", app_name().c_str(), message.c_str());
  zelto::platform::exit(1);
}

void create_controller(const std::shared_ptr<WebPage>& page);
void remake_environment();
void replace_environment();

void CALLBACK on_page_timer(HWND hwnd, UINT, UINT_PTR id, DWORD);

void controller_failed(const std::shared_ptr<WebPage>& page, HRESULT error) {
  ++page->creation_failures;
  const auto delay = retry_delay(page->creation_failures);
  if (!delay) {
    give_up("the web view of the window \"" + page->label + "\" cannot be made (" +
            hresult_text(error) + ")");
  }
  SetTimer(page->hwnd, kRetryTimer, static_cast<UINT>(delay->count()), on_page_timer);
}

void release_due(const std::shared_ptr<WebPage>& page) {
  const bool loading = !page->view || page->navigating || !page->pending_url.empty();
  const bool visible = IsWindowVisible(page->hwnd) != FALSE;
  const ReleaseStep step = page->release.due(loading, visible, current_address(*page));
  if (step == ReleaseStep::wait) return;  // the timer goes on
  KillTimer(page->hwnd, kReleaseTimer);
  // Closed, not suspended or sent to a blank page: only the view's end ends its renderer (a
  // suspended one keeps its memory to resume, a blank page may reuse it), while the browser
  // process stays for the other windows' views.
  if (step == ReleaseStep::release) close_view(*page);
}

void CALLBACK on_page_timer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  guarded([&] {
    const std::shared_ptr<WebPage> page = page_of_window(hwnd);
    if (!page) {
      KillTimer(hwnd, id);
      return;
    }
    switch (id) {
      case kReleaseTimer:
        release_due(page);
        break;
      case kDrawnTimer:
        uncloak(*page);
        break;
      case kRetryTimer:
        KillTimer(hwnd, id);
        create_controller(page);
        break;
      default:
        KillTimer(hwnd, id);
        break;
    }
  });
}

// The browser process ended: every view of its environment is dead. A new environment is made,
// and then a view for every window whose page is not released, at the page it showed.
void recreate_environment() {
  Host& h = host();
  h.recreating = true;
  ++h.generation;  // what the old browser still reports is of no page now
  // Not from inside the dead view's own report, which its Close would pull away.
  post([] { guarded([] { replace_environment(); }); });
}

void replace_environment() {
  Host& h = host();
  h.environment = {};
  h.cookies = {};  // the dead browser's; the next ask takes the new one's from a view
  h.cookies_from.clear();
  h.cookie_cache.forget();
  h.environment_failures = 0;
  for (const auto& [label, w] : shell().windows) {
    if (!w->page || w->page->closed) continue;
    WebPage& page = *w->page;
    page.creating = false;  // an answer of the old browser, if any, is dropped
    page.creation_failures = 0;
    KillTimer(page.hwnd, kRetryTimer);
    if (!page.controller && !page.view) continue;
    const std::string address = current_address(page);
    close_view(page);
    if (page.pending_url.empty()) page.pending_url = address;
  }
  remake_environment();
}

void CALLBACK on_environment_retry(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  guarded([] { remake_environment(); });
}

void environment_failed(const std::string& why, bool retryable) {
  Host& h = host();
  ++h.environment_failures;
  const auto delay = retryable ? retry_delay(h.environment_failures) : std::nullopt;
  if (!delay) give_up(why);
  SetTimer(nullptr, 0, static_cast<UINT>(delay->count()), on_environment_retry);
}

// Makes the environment anew without waiting for it, as the program runs.
void remake_environment() {
  const auto folder = user_data_folder();
  if (!folder) give_up("the local application data folder cannot be found");
  auto completed = handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           wv2::ICoreWebView2Environment*>(
      wv2::kIidEnvironmentCompleted, [](HRESULT error, wv2::ICoreWebView2Environment* made) {
        Host& h = host();
        if (FAILED(error) || !made) {
          environment_failed("the WebView2 runtime cannot make its environment again (" +
                                 hresult_text(FAILED(error) ? error : E_FAIL) + ")",
                             true);
          return S_OK;
        }
        h.environment = Com<wv2::ICoreWebView2Environment>::borrow(made);
        h.recreating = false;
        h.environment_failures = 0;
        std::vector<std::shared_ptr<WebPage>> pages;
        for (const auto& [label, w] : shell().windows) {
          if (w->page && !w->page->closed && !w->page->release.released()) pages.push_back(w->page);
        }
        for (const auto& page : pages) create_controller(page);
        return S_OK;
      });
  bool retryable = false;
  if (Result<void> begun = begin_environment(*folder, completed.get(), retryable); !begun) {
    environment_failed(begun.error().message, retryable);
  }
}

HRESULT on_navigation_starting(const std::string& label,
                               wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  Window* const w = find_window(label);
  if (!w || !w->page) return S_OK;
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  BOOL redirected = FALSE;
  args->get_IsRedirected(&redirected);
  UINT64 id = 0;
  args->get_NavigationId(&id);
  // Kept: the handler below may close the window.
  const std::shared_ptr<WebPage> keep = w->page;
  WebPage& page = *keep;
  const bool by_user =
      user != FALSE || (redirected && id == page.navigation && page.navigation_by_user);
  page.navigation = id;
  page.navigation_by_user = by_user;
  const std::string address = program_url(uri);
  // A window with the bridge holds the built-in pages and nothing else; another window only the
  // origins it was given.
  bool may = page.bridge ? builtin_source(uri, host().origin) : origin_permitted(uri);
  const auto decide = w->on_navigation;
  if (decide) {
    const Navigation navigation{address, by_user};
    may = guarded([&] { return decide(navigation); }, false) && may;
  }
  if (!may) {
    args->put_Cancel(TRUE);
    page.navigating = false;
    return S_OK;
  }
  // What was held was for the page that goes; the next one asks for its state.
  page.held.clear();
  page.navigating = true;
  page.reload_asked = false;
  return S_OK;
}

HRESULT on_navigation_completed(const std::string& label,
                                wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
  // A page's load may have set or dropped cookies.
  host().cookie_cache.forget();
  Window* const w = find_window(label);
  if (!w || !w->page) return S_OK;
  // One that another load took over ends after that one started: that one still loads.
  UINT64 id = 0;
  args->get_NavigationId(&id);
  if (id == w->page->navigation) w->page->navigating = false;
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  if (!success) return S_OK;
  if (const std::string address = program_url(source_of(*w->page)); !address.empty()) {
    w->page->address = address;
  }
  const bool first = !w->page->loaded;
  w->page->loaded = true;
  if (first && w->shown_at_load) std::exchange(w->shown_at_load, nullptr)();
  const auto loaded = w->on_page_load;
  guarded(loaded);
  return S_OK;
}

HRESULT on_new_window(const std::string& label,
                      wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  // No page ever opens a window of its own; the program decides what becomes of the link.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = program_url(take_string(raw));
  Window* const w = find_window(label);
  if (!w) return S_OK;
  const auto open = w->on_new_window;
  if (open) guarded([&] { open(uri); });
  return S_OK;
}

HRESULT on_web_message(const std::string& label,
                       wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  WebPage* const page = page_of(label);
  if (!page || !page->bridge) return S_OK;
  LPWSTR raw_source = nullptr;
  args->get_Source(&raw_source);
  const std::string source = take_string(raw_source);
  // Only the program's own pages may call; a page elsewhere gets no answer at all.
  if (!builtin_source(source, host().origin)) return S_OK;
  LPWSTR raw_text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw_text))) return S_OK;
  const std::string text = take_string(raw_text);
  if (const auto drawn = drawn_answer(text)) {
    if (*drawn == page->show_serial) uncloak(*page);
    return S_OK;
  }

  auto [message, error] = parse_bridge_message(text);
  if (!message) {
    if (error.failed_id) {
      post_to_page(*page, reply_json(*error.failed_id, Reply{false, "", error.message}));
    }
    return S_OK;
  }
  const Config& config = shell().config;
  Reply answer{false, "", "no commands are served"};
  if (config.command) {
    const Call call{label, program_url(source), std::move(message->command),
                    std::move(message->args_json)};
    answer = guarded([&] { return config.command(call); }, Reply{false, "", "the command failed"});
  }
  // The command may have closed the window.
  if (WebPage* const still = page_of(label)) post_to_page(*still, reply_json(message->id, answer));
  return S_OK;
}

HRESULT on_resource(const std::string& label,
                    wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<wv2::ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const std::string uri = take_string(raw);
  const Shell& s = shell();
  const auto path = builtin_path(uri, host().origin);
  if (!path) return S_OK;  // not ours: the web view goes on as it would

  const WebPage* const page = page_of(label);
  const PageFile* file = nullptr;
  if (page && page->own_pages) {
    for (const PageFile& candidate : s.config.files) {
      if (candidate.path == *path) file = &candidate;
    }
  }
  const std::string* content = nullptr;
  bool broken = false;
  if (file) {
    auto cached = host().decoded.find(file->path);
    if (cached == host().decoded.end()) {
      if (auto bytes = bridge::decompress(file->brotli)) {
        cached = host().decoded.emplace(file->path, std::move(*bytes)).first;
      }
    }
    if (cached != host().decoded.end()) {
      content = &cached->second;
    } else {
      broken = true;
    }
  }
  const std::string& policy = s.config.content_security_policy;
  int status = 404;
  const char* reason = "Not Found";
  std::optional<std::string> headers = missing_headers(policy);
  if (!page || !page->own_pages) {
    // A remote page in another window (the dashboard's) gets nothing of the program's.
    status = 403;
    reason = "Forbidden";
  } else if (content) {
    status = 200;
    reason = "OK";
    headers = file_headers(file->content_type, policy);
  }
  if (broken || !headers) {
    status = 500;
    reason = "Internal Server Error";
    headers = "Content-Type: text/plain; charset=utf-8";
    content = nullptr;
  }
  Com<IStream> body;
  if (content) {
    body = Com<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(content->data()),
                                          static_cast<UINT>(content->size())));
  } else {
    body = Com<IStream>(SHCreateMemStream(nullptr, 0));
  }
  Com<wv2::ICoreWebView2WebResourceResponse> response;
  if (FAILED(host().environment->CreateWebResourceResponse(
          body.get(), status, widen(reason).c_str(), widen(*headers).c_str(), response.out()))) {
    return S_OK;
  }
  args->put_Response(response.get());
  return S_OK;
}

void apply_settings(wv2::ICoreWebView2* view, bool bridge) {
  Com<wv2::ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.out())) || !settings) return;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(bridge ? TRUE : FALSE);
  // The popover is laid out for its size; a pinch or Ctrl+wheel would break it.
  if (bridge) settings->put_IsZoomControlEnabled(FALSE);
}

void load_pending(WebPage& page) {
  if (!page.view || page.pending_url.empty()) return;
  const std::string url = std::exchange(page.pending_url, {});
  // Loading from here on: its start is still to be reported.
  page.navigating = true;
  page.view->Navigate(widen(view_url(url)).c_str());
}

template <class Args, class Interface>
HRESULT subscribe(wv2::ICoreWebView2* view, const std::string& label, const IID& iid,
                  HRESULT (*on)(const std::string&, Args*),
                  HRESULT (STDMETHODCALLTYPE wv2::ICoreWebView2::*add)(Interface*, wv2::Token*)) {
  auto h = handler<Interface, wv2::ICoreWebView2*, Args*>(
      iid, [label, on](wv2::ICoreWebView2*, Args* args) { return args ? on(label, args) : S_OK; });
  wv2::Token token;
  return (view->*add)(h.get(), &token);
}

HRESULT on_process_failed(const std::string& label,
                          wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  Window* const w = find_window(label);
  if (!w || !w->page || w->page->closed) return S_OK;
  const std::shared_ptr<WebPage> page = w->page;
  int raw = -1;
  if (FAILED(args->get_ProcessFailedKind(&raw))) return S_OK;
  const ProcessFailure kind = process_failure_kind(raw);
  const auto now = std::chrono::steady_clock::now();
  Host& h = host();
  if (kind == ProcessFailure::browser) {
    // Each view of the dead browser tells of it; the first one's report is acted on.
    const bool handling = h.recreating || page->generation != h.generation;
    switch (recover(kind, handling, h.browser_failures, now)) {
      case Recovery::recreate:
        recreate_environment();
        break;
      case Recovery::give_up:
        give_up("its browser process keeps ending");
      case Recovery::nothing:
      case Recovery::reload:
        break;
    }
    return S_OK;
  }
  // Given up on, a page that keeps crashing stays as it is, until it is navigated or released.
  if (recover(kind, page->reload_asked, page->renderer_failures, now) == Recovery::reload &&
      page->view) {
    page->reload_asked = true;
    page->view->Reload();
  }
  return S_OK;
}

HRESULT on_controller(const std::shared_ptr<WebPage>& page, unsigned generation, HRESULT error,
                      wv2::ICoreWebView2Controller* created) {
  Host& h = host();
  if (generation != h.generation) {
    // Of a browser that has ended; the new one makes the window a view of its own.
    if (created) created->Close();
    return S_OK;
  }
  page->creating = false;
  if (page->closed) {
    if (created) created->Close();
    return S_OK;
  }
  if (FAILED(error) || !created) {
    controller_failed(page, FAILED(error) ? error : E_FAIL);
    return S_OK;
  }
  page->controller = Com<wv2::ICoreWebView2Controller>::borrow(created);
  if (FAILED(created->get_CoreWebView2(page->view.out())) || !page->view) {
    close_view(*page);
    controller_failed(page, E_NOINTERFACE);
    return S_OK;
  }
  page->creation_failures = 0;
  page->generation = generation;
  wv2::ICoreWebView2* const view = page->view.get();
  const std::string& label = page->label;
  apply_settings(view, page->bridge);

  subscribe(view, label, wv2::kIidNavigationStarting, on_navigation_starting,
            &wv2::ICoreWebView2::add_NavigationStarting);
  subscribe(view, label, wv2::kIidNavigationCompleted, on_navigation_completed,
            &wv2::ICoreWebView2::add_NavigationCompleted);
  subscribe(view, label, wv2::kIidNewWindowRequested, on_new_window,
            &wv2::ICoreWebView2::add_NewWindowRequested);
  subscribe(view, label, wv2::kIidWebResourceRequested, on_resource,
            &wv2::ICoreWebView2::add_WebResourceRequested);
  subscribe(view, label, wv2::kIidProcessFailed, on_process_failed,
            &wv2::ICoreWebView2::add_ProcessFailed);
  // Every window: the dashboard's requests for the program's origin are answered (refused) here
  // rather than sent out.
  view->AddWebResourceRequestedFilter(widen(h.origin + "/*").c_str(), wv2::kResourceContextAll);
  // Any response may carry a cookie: the cookie header kept for the poller goes with it.
  Com<wv2::ICoreWebView2_2> newer;
  if (SUCCEEDED(view->QueryInterface(wv2::kIidWebView2, reinterpret_cast<void**>(newer.out()))) &&
      newer) {
    auto responded = handler<wv2::ICoreWebView2WebResourceResponseReceivedEventHandler,
                             wv2::ICoreWebView2*, IUnknown*>(wv2::kIidWebResourceResponseReceived,
                                                             [](wv2::ICoreWebView2*, IUnknown*) {
                                                               host().cookie_cache.forget();
                                                               return S_OK;
                                                             });
    wv2::Token token;
    newer->add_WebResourceResponseReceived(responded.get(), &token);
  }

  RECT client{};
  GetClientRect(page->hwnd, &client);
  created->put_Bounds(client);
  created->put_IsVisible(IsWindowVisible(page->hwnd));

  if (!page->bridge) {
    load_pending(*page);
    return S_OK;
  }
  subscribe(view, label, wv2::kIidWebMessageReceived, on_web_message,
            &wv2::ICoreWebView2::add_WebMessageReceived);
  // The page loads once its script is in place, so that its own script finds the bridge.
  std::weak_ptr<WebPage> weak = page;
  auto added = handler<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                       HRESULT, LPCWSTR>(wv2::kIidAddScriptCompleted, [weak](HRESULT, LPCWSTR) {
    if (const auto p = weak.lock(); p && !p->closed) load_pending(*p);
    return S_OK;
  });
  if (FAILED(view->AddScriptToExecuteOnDocumentCreated(widen(page_script(h.origin)).c_str(),
                                                       added.get()))) {
    load_pending(*page);
  }
  return S_OK;
}

// Asks the environment for the page's view; the view loads the page's pending URL once it is
// there.
void create_controller(const std::shared_ptr<WebPage>& page) {
  Host& h = host();
  if (page->closed || page->creating || page->controller || !h.environment) return;
  page->creating = true;
  auto created = handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         wv2::ICoreWebView2Controller*>(
      wv2::kIidControllerCompleted,
      [page, generation = h.generation](HRESULT error, wv2::ICoreWebView2Controller* made) {
        return on_controller(page, generation, error, made);
      });
  const HRESULT started = h.environment->CreateCoreWebView2Controller(page->hwnd, created.get());
  if (FAILED(started)) {
    page->creating = false;
    controller_failed(page, started);
  }
}

// How long the start waits for the environment: the browser process's first start on a slow
// disk takes seconds.
constexpr std::chrono::seconds kEnvironmentPatience{60};

// One try at the environment, waiting for it.
Result<void> make_environment(const std::wstring& folder, bool& retryable) {
  struct Outcome {
    bool done = false;
    HRESULT error = S_OK;
  };
  auto outcome = std::make_shared<Outcome>();
  auto completed = handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           wv2::ICoreWebView2Environment*>(
      wv2::kIidEnvironmentCompleted, [outcome](HRESULT error, wv2::ICoreWebView2Environment* made) {
        outcome->done = true;
        outcome->error = error;
        if (SUCCEEDED(error) && made) {
          host().environment = Com<wv2::ICoreWebView2Environment>::borrow(made);
        }
        return S_OK;
      });
  if (Result<void> begun = begin_environment(folder, completed.get(), retryable); !begun) {
    return begun;
  }
  if (!pump_until([&] { return outcome->done; }, kEnvironmentPatience)) {
    retryable = false;  // a minute is long enough
    return fail("the WebView2 runtime did not start within a minute");
  }
  if (FAILED(outcome->error) || !host().environment) {
    retryable = true;
    return fail("the WebView2 runtime cannot make its environment (" +
                hresult_text(FAILED(outcome->error) ? outcome->error : E_FAIL) + ")");
  }
  return {};
}

}  // namespace

Result<void> start_web_host() {
  Host& h = host();
  if (h.environment) return {};
  h.origin = builtin_origin(shell().config.app_id);
  const auto folder = user_data_folder();
  if (!folder) return fail("the local application data folder cannot be found");
  for (std::size_t failures = 1;; ++failures) {
    bool retryable = false;
    Result<void> made = make_environment(*folder, retryable);
    if (made) return made;
    // A browser of the program's last run may still hold the profile for a moment.
    const auto delay = retryable ? retry_delay(failures) : std::nullopt;
    if (!delay) return made;
    pump_until([] { return false; }, *delay);
  }
}

bool attach_web_view(Window& w, const WindowSpec& spec) {
  if (!host().environment) return false;
  auto page = std::make_shared<WebPage>();
  page->label = spec.label;
  page->hwnd = w.hwnd;
  page->bridge = spec.bridge;
  page->own_pages = spec.url.starts_with(scheme() + "://localhost/");
  page->pending_url = spec.url;
  page->address = spec.url;
  page->release = PageRelease(spec.release_page_after);
  w.page = page;
  // A view that cannot be made now is tried again a few times before the program gives up.
  create_controller(page);
  return true;
}

void web_view_resized(Window& w) {
  if (!w.page || !w.page->controller) return;
  RECT client{};
  GetClientRect(w.hwnd, &client);
  w.page->controller->put_Bounds(client);
}

void web_view_shown(Window& w, bool visible) {
  if (!w.page) return;
  WebPage& page = *w.page;
  if (page.controller) page.controller->put_IsVisible(visible ? TRUE : FALSE);
  if (visible) {
    deliver_held(page);
    return;
  }
  uncloak(page);
  if (page.release.hidden() == ReleaseStep::arm) {
    SetTimer(page.hwnd, kReleaseTimer, static_cast<UINT>(page.release.delay()->count()),
             on_page_timer);
  }
}

void web_view_to_show(Window& w) {
  if (!w.page) return;
  WebPage& page = *w.page;
  const ReleaseStep step = page.release.to_show();
  if (step == ReleaseStep::nothing) return;
  KillTimer(page.hwnd, kReleaseTimer);
  if (step != ReleaseStep::reload) return;
  // Loaded anew at the address it had, in a view of its own; the show waits for it as for a
  // window's first page. The profile keeps the cookies, so a sign-in holds.
  page.pending_url = *page.release.kept_address();
  page.release.loaded();
  page.loaded = false;
  create_controller(w.page);
}

void web_view_prepare_show(Window& w) {
  if (!w.page || !w.page->bridge || !w.page->view || w.page->held.empty()) return;
  WebPage& page = *w.page;
  const std::uint64_t serial = ++page.show_serial;
  // A hidden page draws nothing, and the window keeps the picture it had when it hid: shown as
  // it is, that old picture would come first, and what the page was sent meanwhile would slide
  // in after it. So the page takes that in now, and the window is cloaked (on the screen to the
  // web view, which draws, but not shown) until the page has drawn or a moment has passed.
  deliver_held(page);
  if (!page.cloaked) {
    const BOOL cloak = TRUE;
    page.cloaked = SUCCEEDED(DwmSetWindowAttribute(page.hwnd, DWMWA_CLOAK, &cloak, sizeof cloak));
  }
  if (!page.cloaked) return;  // no compositor to ask: shown as it is
  SetTimer(page.hwnd, kDrawnTimer, kDrawnWaitMs, on_page_timer);
  const std::weak_ptr<WebPage> weak = w.page;
  auto ran = handler<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
      wv2::kIidExecuteScriptCompleted, [weak, serial](HRESULT error, LPCWSTR) {
        // The script ends before the frame; only a failure says that no answer will come.
        const auto p = weak.lock();
        if (FAILED(error) && p && p->show_serial == serial) uncloak(*p);
        return S_OK;
      });
  if (FAILED(page.view->ExecuteScript(widen(drawn_request(serial)).c_str(), ran.get()))) {
    uncloak(page);
  }
}

void web_view_focused(Window& w) {
  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
  if (w.page && w.page->controller) w.page->controller->MoveFocus(0);
}

void web_view_moved(Window& w) {
  if (w.page && w.page->controller) w.page->controller->NotifyParentWindowPositionChanged();
}

bool web_view_loaded(const Window& w) {
  return !w.page || w.page->loaded;
}

void detach_web_view(Window& w) {
  if (!w.page) return;
  w.page->closed = true;
  close_view(*w.page);
  w.page.reset();
}

}  // namespace win32

bool navigate(std::string_view label, std::string_view url) {
  bool found = false;
  const std::string target(url);
  call([&] {
    win32::Window* const w = win32::find_window(label);
    if (!w || !w->page || w->page->closed) return;
    found = true;
    win32::WebPage& page = *w->page;
    // A released page loads again, in a view of its own.
    page.release.loaded();
    page.pending_url = target;
    if (page.view) {
      win32::load_pending(page);
    } else {
      win32::create_controller(w->page);
    }
  });
  return found;
}

std::optional<std::string> current_url(std::string_view label) {
  std::optional<std::string> url;
  call([&] {
    win32::WebPage* const page = win32::page_of(label);
    if (!page) return;
    if (page->release.released()) {
      url = *page->release.kept_address();
    } else {
      // Not loaded yet: where it is about to go.
      url = page->view ? win32::program_url(win32::source_of(*page)) : page->pending_url;
    }
  });
  return url;
}

bool emit(std::string_view label, std::string_view event, std::string_view payload_json) {
  const auto message = win32::event_json(event, payload_json);
  if (!message) return false;
  bool delivered = false;
  call([&] {
    win32::Window* const w = win32::find_window(label);
    if (!w || !w->page || w->page->closed || !w->page->bridge || !w->page->view) return;
    win32::WebPage& page = *w->page;
    if (!win32::builtin_source(win32::source_of(page), win32::host().origin)) return;
    delivered = true;
    // A hidden page gets only the latest of each event, when it is shown.
    if (!IsWindowVisible(w->hwnd)) {
      page.held.hold(event, *message);
      return;
    }
    win32::post_to_page(page, *message);
  });
  return delivered;
}

namespace win32 {
namespace {

constexpr std::chrono::seconds kCookieTimeout{5};

// Shared with the store's callback, which may come after the asker gave up.
struct PendingCookies {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> header;
};

void finish(PendingCookies& pending, std::optional<std::string> header) {
  {
    const std::lock_guard lock(pending.mutex);
    pending.header = std::move(header);
    pending.done = true;
  }
  pending.answered.notify_all();
}

// The store, through a live view: the web view hands it out by view only.
wv2::ICoreWebView2CookieManager* cookie_manager() {
  Host& h = host();
  if (h.cookies) return h.cookies.get();
  for (const auto& [label, w] : shell().windows) {
    if (!w->page || w->page->closed || !w->page->view) continue;
    Com<wv2::ICoreWebView2_2> newer;
    if (FAILED(w->page->view->QueryInterface(wv2::kIidWebView2,
                                             reinterpret_cast<void**>(newer.out()))) ||
        !newer) {
      continue;
    }
    if (SUCCEEDED(newer->get_CookieManager(h.cookies.out())) && h.cookies) {
      h.cookies_from = label;
      return h.cookies.get();
    }
  }
  return nullptr;
}

void ask_store(const std::string& url, const std::shared_ptr<PendingCookies>& pending) {
  wv2::ICoreWebView2CookieManager* const cookies = cookie_manager();
  if (!cookies) {
    finish(*pending, std::nullopt);
    return;
  }
  // Kept only when nothing could have changed the store while it answered.
  const std::uint64_t generation = host().cookie_cache.generation();
  auto got =
      handler<wv2::ICoreWebView2GetCookiesCompletedHandler, HRESULT, wv2::ICoreWebView2CookieList*>(
          wv2::kIidGetCookiesCompleted,
          [pending, url, generation](HRESULT error, wv2::ICoreWebView2CookieList* list) {
            if (FAILED(error) || !list) {
              finish(*pending, std::nullopt);
              return S_OK;
            }
            UINT count = 0;
            list->get_Count(&count);
            std::vector<std::pair<std::string, std::string>> found;
            std::optional<CookieCache::Clock::time_point> expires;
            for (UINT i = 0; i < count; ++i) {
              Com<wv2::ICoreWebView2Cookie> cookie;
              if (FAILED(list->GetValueAtIndex(i, cookie.out())) || !cookie) continue;
              LPWSTR name = nullptr;
              LPWSTR value = nullptr;
              cookie->get_Name(&name);
              cookie->get_Value(&value);
              found.emplace_back(take_string(name), take_string(value));
              double at = -1;
              if (SUCCEEDED(cookie->get_Expires(&at))) expires = soonest_expiry(expires, at);
            }
            std::string header = cookie_header_of(found);
            host().cookie_cache.store(generation, url, header, expires);
            finish(*pending, std::move(header));
            return S_OK;
          });
  if (FAILED(cookies->GetCookies(widen(url).c_str(), got.get()))) finish(*pending, std::nullopt);
}

}  // namespace
}  // namespace win32

std::optional<std::string> cookie_header(std::string_view url) {
  const std::string uri(url);
  if (auto cached = win32::host().cookie_cache.lookup(uri, win32::CookieCache::Clock::now())) {
    return cached;
  }
  auto pending = std::make_shared<win32::PendingCookies>();
  if (on_ui_thread()) {
    // The answer comes through this same thread's messages.
    win32::ask_store(uri, pending);
    win32::pump_until([&] { return pending->done; }, win32::kCookieTimeout);
  } else {
    if (!win32::loop_running()) return std::nullopt;
    post([uri, pending] { win32::ask_store(uri, pending); });
    std::unique_lock lock(pending->mutex);
    pending->answered.wait_for(lock, win32::kCookieTimeout, [&] { return pending->done; });
  }
  const std::lock_guard lock(pending->mutex);
  return pending->header;
}

}  // namespace zelto::platform
