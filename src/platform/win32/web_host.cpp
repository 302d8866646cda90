// The WebView2 host behind the windows at a page.

#include "platform/win32/web_host.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "platform/win32/hooks.h"
#include "platform/win32/text.h"
#include "platform/win32/web_pure.h"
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

// A handler of one of the web view's callbacks: Invoke runs `f`, which nothing may unwind.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> f) : iid_(iid), f_(std::move(f)) {}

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
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guarded([&] { return f_(args...); }, E_FAIL);
  }

 private:
  const IID iid_;
  std::function<HRESULT(Args...)> f_;
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class... Args, class F>
Com<Interface> handler(const IID& iid, F f) {
  return Com<Interface>(
      new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(f))));
}

// The environment's options for the runtime's own entry point: the defaults, as the loader gives
// them when a program sets none.
class Options final : public wv2::ICoreWebView2EnvironmentOptions {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, wv2::kIidEnvironmentOptions)) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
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

  std::atomic<ULONG> refs_{1};
};

struct Host {
  Com<wv2::ICoreWebView2Environment> environment;
  Com<wv2::ICoreWebView2CookieManager> cookies;  // from the first web view that has one
  std::string origin;                            // of the built-in pages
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
  bool bridge = false;
  bool own_pages = false;  // made for the built-in pages: the only windows they are served to
  Com<wv2::ICoreWebView2Controller> controller;
  Com<wv2::ICoreWebView2> view;
  std::string pending_url;  // what to load once the view is ready
  bool loaded = false;      // its first page has loaded
  bool closed = false;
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
// installed runtime's own entry point; false with why when neither can be called.
Result<void> begin_environment(
    const std::wstring& folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
  Host& h = host();
  const auto loader = program_file().parent_path() / L"WebView2Loader.dll";
  std::error_code error;
  if (std::filesystem::is_regular_file(loader, error)) {
    h.library = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h.library) return fail("WebView2Loader.dll beside the program cannot be loaded");
    const auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(reinterpret_cast<void*>(
        GetProcAddress(h.library, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return fail("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    const HRESULT started = create(nullptr, folder.c_str(), nullptr, completed);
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
    if (FAILED(started)) {
      return fail("the WebView2 runtime failed to start (" + hresult_text(started) + ")");
    }
    return {};
  }
  return fail("the runtime's EmbeddedBrowserWebView.dll is not where version " + *version +
              " keeps it");
}

// How long the start waits for the environment: the browser process's first start on a slow
// disk takes seconds.
constexpr std::chrono::seconds kEnvironmentPatience{60};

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
    return S_OK;
  }
  // What was held was for the page that goes; the next one asks for its state.
  page.held.clear();
  return S_OK;
}

HRESULT on_navigation_completed(const std::string& label,
                                wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
  Window* const w = find_window(label);
  if (!w || !w->page) return S_OK;
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  if (!success) return S_OK;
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

HRESULT on_controller(const std::shared_ptr<WebPage>& page, HWND hwnd, HRESULT error,
                      wv2::ICoreWebView2Controller* created) {
  if (page->closed) {
    if (created) created->Close();
    return S_OK;
  }
  if (FAILED(error) || !created) return S_OK;  // the window stays empty; nothing else to do
  page->controller = Com<wv2::ICoreWebView2Controller>::borrow(created);
  if (FAILED(created->get_CoreWebView2(page->view.out())) || !page->view) return S_OK;
  wv2::ICoreWebView2* const view = page->view.get();
  const std::string& label = page->label;
  apply_settings(view, page->bridge);

  Host& h = host();
  if (!h.cookies) {
    Com<wv2::ICoreWebView2_2> newer;
    if (SUCCEEDED(view->QueryInterface(wv2::kIidWebView2, reinterpret_cast<void**>(newer.out()))) &&
        newer) {
      newer->get_CookieManager(h.cookies.out());
    }
  }
  subscribe(view, label, wv2::kIidNavigationStarting, on_navigation_starting,
            &wv2::ICoreWebView2::add_NavigationStarting);
  subscribe(view, label, wv2::kIidNavigationCompleted, on_navigation_completed,
            &wv2::ICoreWebView2::add_NavigationCompleted);
  subscribe(view, label, wv2::kIidNewWindowRequested, on_new_window,
            &wv2::ICoreWebView2::add_NewWindowRequested);
  subscribe(view, label, wv2::kIidWebResourceRequested, on_resource,
            &wv2::ICoreWebView2::add_WebResourceRequested);
  // Every window: the dashboard's requests for the program's origin are answered (refused) here
  // rather than sent out.
  view->AddWebResourceRequestedFilter(widen(h.origin + "/*").c_str(), wv2::kResourceContextAll);

  RECT client{};
  GetClientRect(hwnd, &client);
  created->put_Bounds(client);
  created->put_IsVisible(IsWindowVisible(hwnd));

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

}  // namespace

Result<void> start_web_host() {
  Host& h = host();
  if (h.environment) return {};
  h.origin = builtin_origin(shell().config.app_id);
  const auto folder = user_data_folder();
  if (!folder) return fail("the local application data folder cannot be found");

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
  if (Result<void> begun = begin_environment(*folder, completed.get()); !begun) return begun;
  if (!pump_until([&] { return outcome->done; }, kEnvironmentPatience)) {
    return fail("the WebView2 runtime did not start within a minute");
  }
  if (FAILED(outcome->error) || !h.environment) {
    return fail("the WebView2 runtime cannot make its environment (" +
                hresult_text(outcome->error) + ")");
  }
  return {};
}

bool attach_web_view(Window& w, const WindowSpec& spec) {
  Host& h = host();
  if (!h.environment) return false;
  auto page = std::make_shared<WebPage>();
  page->label = spec.label;
  page->bridge = spec.bridge;
  page->own_pages = spec.url.starts_with(scheme() + "://localhost/");
  page->pending_url = spec.url;
  const HWND hwnd = w.hwnd;
  auto created = handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         wv2::ICoreWebView2Controller*>(
      wv2::kIidControllerCompleted,
      [page, hwnd](HRESULT error, wv2::ICoreWebView2Controller* made) {
        return on_controller(page, hwnd, error, made);
      });
  if (FAILED(h.environment->CreateCoreWebView2Controller(hwnd, created.get()))) return false;
  w.page = std::move(page);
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
  if (w.page->controller) w.page->controller->put_IsVisible(visible ? TRUE : FALSE);
  if (visible) deliver_held(*w.page);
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
  if (w.page->controller) w.page->controller->Close();
  w.page->controller = {};
  w.page->view = {};
  w.page.reset();
}

}  // namespace win32

bool navigate(std::string_view label, std::string_view url) {
  bool found = false;
  const std::string target(url);
  call([&] {
    win32::WebPage* const page = win32::page_of(label);
    if (!page) return;
    found = true;
    page->pending_url = target;
    win32::load_pending(*page);
  });
  return found;
}

std::optional<std::string> current_url(std::string_view label) {
  std::optional<std::string> url;
  call([&] {
    win32::WebPage* const page = win32::page_of(label);
    if (!page) return;
    // Not loaded yet: where it is about to go.
    url = page->view ? win32::program_url(win32::source_of(*page)) : page->pending_url;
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

void ask_store(const std::string& url, const std::shared_ptr<PendingCookies>& pending) {
  const auto& cookies = host().cookies;
  if (!cookies) {
    finish(*pending, std::nullopt);
    return;
  }
  auto got =
      handler<wv2::ICoreWebView2GetCookiesCompletedHandler, HRESULT, wv2::ICoreWebView2CookieList*>(
          wv2::kIidGetCookiesCompleted,
          [pending](HRESULT error, wv2::ICoreWebView2CookieList* list) {
            if (FAILED(error) || !list) {
              finish(*pending, std::nullopt);
              return S_OK;
            }
            UINT count = 0;
            list->get_Count(&count);
            std::vector<std::pair<std::string, std::string>> found;
            for (UINT i = 0; i < count; ++i) {
              Com<wv2::ICoreWebView2Cookie> cookie;
              if (FAILED(list->GetValueAtIndex(i, cookie.out())) || !cookie) continue;
              LPWSTR name = nullptr;
              LPWSTR value = nullptr;
              cookie->get_Name(&name);
              cookie->get_Value(&value);
              found.emplace_back(take_string(name), take_string(value));
            }
            finish(*pending, cookie_header_of(found));
            return S_OK;
          });
  if (FAILED(cookies->GetCookies(widen(url).c_str(), got.get()))) finish(*pending, std::nullopt);
}

}  // namespace
}  // namespace win32

std::optional<std::string> cookie_header(std::string_view url) {
  const std::string uri(url);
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
