#pragma once

// Owning handles for GLib and GObject values, and signal connections whose callbacks are checked
// against the signal's signature at compile time.
//
// Handle<T> owns one reference (or the only copy) of a T and drops it the way T needs: the
// Traits table below says how. Types without an entry are taken as GObjects. A handle is made
// from a pointer that is owned already (adopt, or the constructor) or by adding a reference to a
// borrowed one (ref).

#include <gio/gio.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zelto::gobject {

// How a T is dropped, and (where it can be) referenced again.
template <class T>
struct Traits {
  static void release(T* p) { g_object_unref(p); }
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
};

#define ZELTO_GOBJECT_TRAITS(Type, release_fn, ref_fn) \
  template <>                                          \
  struct Traits<Type> {                                \
    static void release(Type* p) { release_fn(p); }    \
    static Type* ref(Type* p) { return ref_fn(p); }    \
  }
#define ZELTO_GOBJECT_TRAITS_NO_REF(Type, release_fn) \
  template <>                                         \
  struct Traits<Type> {                               \
    static void release(Type* p) { release_fn(p); }   \
  }

ZELTO_GOBJECT_TRAITS_NO_REF(char, g_free);  // a string GLib allocated
ZELTO_GOBJECT_TRAITS_NO_REF(guchar, g_free);
ZELTO_GOBJECT_TRAITS_NO_REF(gchar*, g_strfreev);  // a NULL-ended string vector
ZELTO_GOBJECT_TRAITS_NO_REF(GError, g_error_free);
ZELTO_GOBJECT_TRAITS_NO_REF(GDir, g_dir_close);
ZELTO_GOBJECT_TRAITS(GVariant, g_variant_unref, g_variant_ref);
ZELTO_GOBJECT_TRAITS_NO_REF(GVariantIter, g_variant_iter_free);  // from g_variant_get's "a..."
ZELTO_GOBJECT_TRAITS(GBytes, g_bytes_unref, g_bytes_ref);
ZELTO_GOBJECT_TRAITS(GKeyFile, g_key_file_unref, g_key_file_ref);
ZELTO_GOBJECT_TRAITS(GMainLoop, g_main_loop_unref, g_main_loop_ref);
ZELTO_GOBJECT_TRAITS(GMainContext, g_main_context_unref, g_main_context_ref);
ZELTO_GOBJECT_TRAITS(GSource, g_source_unref, g_source_ref);
ZELTO_GOBJECT_TRAITS(GHashTable, g_hash_table_unref, g_hash_table_ref);
ZELTO_GOBJECT_TRAITS(GDBusNodeInfo, g_dbus_node_info_unref, g_dbus_node_info_ref);
ZELTO_GOBJECT_TRAITS(GUri, g_uri_unref, g_uri_ref);

#undef ZELTO_GOBJECT_TRAITS
#undef ZELTO_GOBJECT_TRAITS_NO_REF

template <class T>
class [[nodiscard]] Handle {
 public:
  Handle() = default;
  // Takes over a reference the caller owns (a *_new() or transfer-full result); null is empty.
  explicit Handle(T* owned) : p_(owned) {}
  Handle(std::nullptr_t) {}
  Handle(Handle&& other) noexcept : p_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }

  // Gives the reference back to the caller.
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(p_, owned)) Traits<T>::release(old);
  }
  // For a function that hands its result through a T** (a GError**, above all): drops what
  // the handle held and lets the function fill it in.
  T** out() {
    reset();
    return &p_;
  }

  friend bool operator==(const Handle& a, const Handle& b) { return a.p_ == b.p_; }
  friend bool operator==(const Handle& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes over a reference the caller owns.
template <class T>
Handle<T> adopt(T* owned) {
  return Handle<T>(owned);
}

// Adds a reference to a borrowed pointer (null stays empty).
template <class T>
Handle<T> ref(T* borrowed) {
  return Handle<T>(borrowed ? Traits<T>::ref(borrowed) : nullptr);
}

// A signal as the instance emits it: `Signal<GtkWidget, gboolean, GdkEvent*>{"delete-event"}`
// is called as gboolean (*)(GtkWidget*, GdkEvent*, D* data).
template <class Instance, class R, class... Args>
struct Signal {
  const char* name;  // may carry a detail: "notify::embedded"
};

// The callbacks a signal can call with user data of type D: one that takes the data as a D*, or
// as the plain gpointer that GLib passes.
template <class Instance, class R, class... Args, class D>
auto callback_type(Signal<Instance, R, Args...>, D*) -> R (*)(Instance*, Args..., D*);
template <class Instance, class R, class... Args>
auto untyped_callback_type(Signal<Instance, R, Args...>) -> R (*)(Instance*, Args..., gpointer);

// Whether F (a function, or a lambda without captures) can be connected to a signal of type S
// (a Signal<...>) with data of type D*.
template <class S, class F, class D>
inline constexpr bool accepts =
    std::is_convertible_v<F, decltype(callback_type(S{}, static_cast<D*>(nullptr)))> ||
    std::is_convertible_v<F, decltype(untyped_callback_type(S{}))>;

template <class Instance, class R, class... Args, class F, class D>
gulong connect(gpointer instance, Signal<Instance, R, Args...> signal, F callback, D* data,
               GConnectFlags flags = GConnectFlags(0)) {
  using Typed = R (*)(Instance*, Args..., D*);
  using Untyped = R (*)(Instance*, Args..., gpointer);
  static_assert(accepts<Signal<Instance, R, Args...>, F, D>,
                "the callback does not take what this signal passes");
  GCallback plain;
  // GLib calls it back with the signal's own arguments, which the check above matched.
  if constexpr (std::is_convertible_v<F, Typed>) {
    plain = reinterpret_cast<GCallback>(static_cast<Typed>(callback));
  } else {
    plain = reinterpret_cast<GCallback>(static_cast<Untyped>(callback));
  }
  return g_signal_connect_data(instance, signal.name, plain,
                               const_cast<std::remove_const_t<D>*>(data), nullptr, flags);
}

template <class Instance, class R, class... Args, class F>
gulong connect(gpointer instance, Signal<Instance, R, Args...> signal, F callback, std::nullptr_t,
               GConnectFlags flags = GConnectFlags(0)) {
  return connect(instance, signal, callback, static_cast<void*>(nullptr), flags);
}

// A connection that ends with its owner. It disconnects only while the instance is alive: a
// weak pointer clears it when the instance goes first.
class [[nodiscard]] Connection {
 public:
  Connection() = default;
  Connection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  Connection(Connection&& other) noexcept { *this = std::move(other); }
  Connection& operator=(Connection&& other) noexcept {
    if (this == &other) return *this;
    disconnect();
    if (other.instance_) {
      g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
      instance_ = std::exchange(other.instance_, nullptr);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    id_ = std::exchange(other.id_, 0);
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  bool connected() const { return instance_ != nullptr && id_ != 0; }
  void disconnect() {
    if (!instance_) return;
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    if (id_ != 0) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

template <class Instance, class R, class... Args, class F, class Data>
Connection connect_scoped(gpointer instance, Signal<Instance, R, Args...> signal, F callback,
                          Data data) {
  return Connection(instance, connect(instance, signal, callback, data));
}

// GObject's "notify" for one property ("notify::embedded").
inline Signal<GObject, void, GParamSpec*> notify(const char* detailed) {
  return {detailed};
}

}  // namespace zelto::gobject
