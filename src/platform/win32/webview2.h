/*
 * Describes the WebView2 runtime to the compiler as structs of pure virtual functions, so that a
 * call lands on the matching vtable slot of the runtime's object. Control starts at an entry point
 * and comes back through a completion handler with the environment; that makes a controller for a
 * parent window, again through a handler, and the controller gives out the web view. Events are
 * subscribed there with a handler and a Token, and each Invoke gets the objects of its event.
 * IUnknown takes slots 0 to 2, so a first method is slot 3, and a virtual destructor would shift
 * the table.
 */
#pragma once

// The WebView2 COM interfaces the host uses, declared here as no SDK is at hand. Each follows the
// published interface definition (WebView2.idl) slot for slot: every method before the last one
// called stays in place, typed loosely where the host never calls it, since a skipped slot moves
// every later call. Methods after the last one used are left out; nothing here is implemented by
// the host except the handlers, which have Invoke alone.

#include <windows.h>

#include <objidl.h>

#include <cstdint>

namespace zelto::platform::win32::wv2 {

// The event subscription's token (EventRegistrationToken, 64 bits).
struct Token {
  // The add_ methods fill this in and the matching remove_ method takes it back by value, so the
  // struct has to stay a single 64-bit number.
  std::int64_t value = 0;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
constexpr int kResourceContextAll = 0;

// The interfaces and their handlers name each other: the environment's handler takes an
// environment, whose own method takes the controller's handler. Pointers need no more than these
// declarations.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2CookieList;

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}, 1.0
inline constexpr IID kIidEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// The host implements this, and its QueryInterface has to answer to the id above as well as to
// IUnknown's.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // `error` has to be looked at before `created`, which is of use only on success. The pointer is
  // lent for the call: a handler that keeps it must AddRef it, as with every interface pointer
  // passed into an Invoke here.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}, 1.0
inline constexpr IID kIidControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Creation returns before the controller exists, so the parent window may already have been
  // destroyed when this runs.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};

// {b96d755e-0319-4e92-a296-23436f46a1fc}, 1.0
struct ICoreWebView2Environment : IUnknown {
  // Success here means only that creation has started; the outcome goes to the handler.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers` is one block of text with its lines separated by CR LF, the form that file_headers
  // and missing_headers build. The response comes back with a reference that the caller has to
  // release.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
};

// {e562e4f0-d7fa-43ac-8d71-c05150499f00}, 1.0
struct ICoreWebView2Settings : IUnknown {
  // Nine get and put pairs fill slots 3 to 20. The getters stay even where only the putter is
  // wanted, since each holds a slot in front of the next pair.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // With web messages off, what a page posts does not reach the host, so the promises of
  // page_script's invoke would stay pending. A change applies from the next navigation, so it
  // belongs before the first Navigate.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  // Slot 20, the last one declared. With FALSE a failed navigation shows a blank page in place of
  // the browser's error page.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}, 1.0
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  // Separate from the parent window's own visibility: with FALSE the web view renders nothing even
  // when the window around it is shown.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is passed by value and lies in the parent's client area. Right and bottom are
  // edges, not sizes: a view 200 wide starting at x = 50 has right = 250.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  // A handler that is not used is typed IUnknown*. An interface pointer has the same size whatever
  // it points to, so the signature still fits the slot.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Slot 12. The reason is an enum in the interface definition and is passed as an int: 0 when the
  // program moves the focus, 1 for the next element and 2 for the previous one.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // Windows sends a child window no WM_MOVE when its parent moves, so the web view has to be told
  // by this call.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Ends the web view whatever references to it or to the controller are still held. Calls made
  // through those references afterwards fail, so Close comes last, before they are released.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25. The view comes back with a reference of its own to release, and as the base
  // interface: ICoreWebView2_2 has to be asked for with QueryInterface.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// {5b495469-e119-438a-9b18-7604f25f2e49}, 1.0
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // The string is allocated by the runtime and belongs to the caller, who frees it with
  // CoTaskMemFree. The same holds for the other LPWSTR* results of interfaces that the runtime
  // implements.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Has to be called before Invoke returns, since the navigation goes on after that.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The completed event carries the same number, so an end can be matched to its start when a
  // second navigation begins before the first is over.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}, 1.0 (also FrameNavigationStarting's)
inline constexpr IID kIidNavigationStarting = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // Frames use this handler type as well, so an object subscribed to both events cannot tell from
  // the argument types which of them called it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// {30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}, 1.0
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // A navigation that was cancelled completes too, with FALSE here. Completion alone therefore
  // does not mean that a page has loaded.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// {d33a35bf-1c49-4f98-93ab-006e0533fe1c}, 1.0
inline constexpr IID kIidNavigationCompleted = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// {34acb11c-fc37-4418-9132-f9c21d1eafb9}, 1.0
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
  // TRUE without a put_NewWindow means that no window opens. Left at FALSE, the runtime opens a
  // popup window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
};

// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}, 1.0
inline constexpr IID kIidNewWindowRequested = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// {0f99a40c-e962-4207-9e92-e3d542eff849}, 1.0
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message, which is the kind of value builtin_source
  // judges. It has to be read from the event, as the view may have moved on to another page.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Gives any message as JSON text. One that was posted as a string comes back quoted and escaped,
  // and would need parsing twice.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails when the page posted something other than a string. page_script and drawn_request both
  // post the result of JSON.stringify, so their messages can be read this way without the extra
  // quoting.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// {57213f19-00e6-49fa-8e07-898ea01ecbd2}, 1.0
inline constexpr IID kIidWebMessageReceived = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// {97055cd4-512c-4264-8b5f-e3f446cea6a5}, 1.0
struct ICoreWebView2WebResourceRequest : IUnknown {
  // The full address with its query, which builtin_path cuts off before a file is looked up.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
};

// {aafcc94f-fa27-48fd-97df-830ef75aaec9}, 1.0
struct ICoreWebView2WebResourceResponse : IUnknown {};

// {453e667f-12c7-49d4-be6d-ddbe7956f57a}, 1.0
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // Hands out a new reference, which the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Takes a response made by the environment's CreateWebResourceResponse. Once one is set the
  // request is answered from it and does not go to the network; without one it goes on as usual.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

// {ab00b74c-15f1-4646-80e8-e76341d25d71}, 1.0
inline constexpr IID kIidWebResourceRequested = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}, 1.0
inline constexpr IID kIidAddScriptCompleted = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // `id` names the script for RemoveScriptToExecuteOnDocumentCreated. It is lent for the call, so
  // it has to be copied to be kept.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// {8155a9a4-1474-4a86-8cae-151b0fa6b8ca}, 1.0
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // COREWEBVIEW2_PROCESS_FAILED_KIND
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

// {79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}, 1.0
inline constexpr IID kIidProcessFailed = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  // The kind read from `args` is the number that process_failure_kind maps to a ProcessFailure.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// {49511172-cc67-4bca-9923-137112f4c4cc}, 1.0
inline constexpr IID kIidExecuteScriptCompleted = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The result is JSON text: a script that ends in a string gives it in quotes. A promise is not
  // waited for, which is why drawn_request answers by web message.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_json) = 0;
};

// {76eceacb-0462-4d94-ac83-423a6793775e}, 1.0: all 58 methods, as ICoreWebView2_2 adds to them.
inline constexpr IID kIidWebView = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// The 58 methods take slots 3 to 60. One line lost in the middle would send each later call to its
// neighbour with the wrong arguments, and neither compiler nor linker would notice.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns once the navigation has been started. Whether the page loads is told later by
  // NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // As with the other add_ methods, the runtime holds a reference to the handler until it is
  // removed or the view closes, so the handler must not rely on its creator staying alive.
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token token) = 0;
  // Applies to documents created after the script has been registered, so the first Navigate
  // should wait for the handler. The script runs in frames as well, and page_script therefore
  // compares location.origin before it does anything.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs in the document the view has at that moment, unlike a script registered for documents to
  // come.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* image,
                                                   IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The page receives the parsed value, not the text. The listener in page_script ignores whatever
  // is not an object, so replies and events have to go out here.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  // Would arrive in the page as a string, which the listener in page_script drops.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR json,
                                                               IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* handler,
                                                                         Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // The event stays silent until AddWebResourceRequestedFilter has named the addresses it is
  // wanted for, so the two calls belong together.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token token) = 0;
  // `uri` is a pattern in which * stands for any run of characters. The context is
  // kResourceContextAll when the kind of resource does not matter.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(IUnknown* handler, Token* token) = 0;
  // Slot 60. ICoreWebView2_2 continues right behind it, so this struct has to stay complete
  // although its last methods may never be called.
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(Token token) = 0;
};

// {ad26d6be-1486-43e6-bf87-a2034006ca21}, 1.0.705
struct ICoreWebView2Cookie : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* value) = 0;
  // Without this line get_Domain, get_Path and get_Expires would each move up by one slot.
  virtual HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* domain) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
  // Seconds since 1970; -1 for a cookie of the session.
  virtual HRESULT STDMETHODCALLTYPE get_Expires(double* expires) = 0;
};

// {f7f6f714-5d2a-43c6-9503-346ece02d186}, 1.0.705
struct ICoreWebView2CookieList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT* count) = 0;
  // Valid indexes run from 0 to the count less one. Each cookie comes with its own reference to
  // release.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT index, ICoreWebView2Cookie** cookie) = 0;
};

// {5a4f5069-5c15-47c3-8646-f4de1c116670}, 1.0.705
inline constexpr IID kIidGetCookiesCompleted = {
    0x5a4f5069, 0x5c15, 0x47c3, {0x86, 0x46, 0xf4, 0xde, 0x1c, 0x11, 0x66, 0x70}};
struct ICoreWebView2GetCookiesCompletedHandler : IUnknown {
  // The list is lent for the call and should be read here or kept with AddRef. A URL without
  // cookies gives an empty list, not an error.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2CookieList* cookies) = 0;
};

// {177cd9e7-b6f5-451a-94a0-5d7a3a4c4141}, 1.0.705
struct ICoreWebView2CookieManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain,
                                                 LPCWSTR path, ICoreWebView2Cookie** cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie* source,
                                               ICoreWebView2Cookie** cookie) = 0;
  // Returns before the cookies are known; they arrive in the handler through the message loop of
  // the calling thread. A wait that pumps no messages would not end.
  virtual HRESULT STDMETHODCALLTYPE
  GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) = 0;
};

// {7de9898a-24f5-40c3-a2de-d4f458e69828}, 1.0.705; the arguments are not read.
inline constexpr IID kIidWebResourceResponseReceived = {
    0x7de9898a, 0x24f5, 0x40c3, {0xa2, 0xde, 0xd4, 0xf4, 0x58, 0xe6, 0x98, 0x28}};
struct ICoreWebView2WebResourceResponseReceivedEventHandler : IUnknown {
  // With `args` left unread, the call says only that some response has come in, not which one.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// {9e8f0cf8-e670-4b5e-b2bc-73e061e3184c}, 1.0.705: the cookie manager, and every response a page
// gets.
inline constexpr IID kIidWebView2 = {
    0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
// Inherits the table of ICoreWebView2, so its own methods start at slot 61. A runtime too old for
// it refuses the id above, and that answer has to be handled when asking.
struct ICoreWebView2_2 : ICoreWebView2 {
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(Token token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(IUnknown* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* handler, Token* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(Token token) = 0;
  // Slot 66. The five methods before it in this struct hold slots 61 to 65, whether they are
  // called or not.
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) = 0;
};

// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}, 1.0: implemented by the host for the runtime's own entry
// point, which the loader would otherwise hand its own.
inline constexpr IID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// Here the roles are turned round: the runtime calls these methods on the host's object. All eight
// have to be implemented, or the class stays abstract.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The runtime frees the string it is given, so an implementation has to allocate it with
  // CoTaskMemAlloc. A literal or a pointer into a std::wstring would corrupt the heap.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // The result is a BOOL of four bytes. Writing a one-byte bool through the pointer would leave
  // the other three unset.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// WebView2Loader.dll's entry point.
using CreateEnvironmentWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The runtime's own entry point in EmbeddedBrowserWebView.dll, which the loader calls: whether a
// running browser of the same user-data folder is joined, the kind of runtime (0 for an
// installed one), the folder, the options, the handler.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool join_running, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace zelto::platform::win32::wv2
