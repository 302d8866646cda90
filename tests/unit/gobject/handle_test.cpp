/*
 * Exercises the owning Handle and the signal connections on real GLib objects. Ownership is
 * observed from outside: a weak reference raises a counter when an object goes, so a test can tell
 * a missing release (0) from a double one (2). The connection tests go from compile-time checks of
 * which callbacks fit a signal to a real emission that counts the calls. They end with an instance
 * that dies before its connection.
 */
#include "gobject/handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace zelto::gobject {
namespace {

// Counts how often the object it watches is finalized.
void count_finalized(gpointer count, GObject*) {
  ++*static_cast<int*>(count);
}

// The caller gets the creation reference and has to hand it to a handle or unref it. `finalized`
// must outlive the object, since the callback writes through its address.
GObject* watched_object(int& finalized) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(object, count_finalized, &finalized);
  return object;
}

TEST(Handle, FreesItsObjectExactlyOnceWhereverItIsMoved) {
  int finalized = 0;
  {
    Handle<GObject> first = adopt(watched_object(finalized));
    Handle<GObject> second = std::move(first);
    EXPECT_FALSE(first);
    Handle<GObject> third;
    third = std::move(second);
    EXPECT_EQ(finalized, 0);
    // Through the reference, source and target are one handle. An assignment that dropped its old
    // object before taking the new one would raise the counter to 1 here.
    Handle<GObject>& same = third;
    third = std::move(same);  // a self-move keeps the object
    EXPECT_EQ(finalized, 0);
  }
  EXPECT_EQ(finalized, 1);
}

TEST(Handle, RefAddsAReferenceAndAdoptDoesNot) {
  int finalized = 0;
  GObject* object = watched_object(finalized);
  {
    const Handle<GObject> shared = ref(object);
    // One reference from g_object_new and one from ref.
    EXPECT_EQ(object->ref_count, 2u);
  }
  // Leaving the block gave back just the reference that ref had added. The creation reference is
  // still there for adopt to take over below.
  EXPECT_EQ(finalized, 0);
  { const Handle<GObject> owner = adopt(object); }
  EXPECT_EQ(finalized, 1);
}

TEST(Handle, ResetAndReleaseHandOverOwnership) {
  int finalized = 0;
  Handle<GObject> handle = adopt(watched_object(finalized));
  // After release the raw pointer carries the sole reference, so nothing frees the object until
  // reset takes it back.
  GObject* raw = handle.release();
  EXPECT_FALSE(handle);
  EXPECT_EQ(finalized, 0);
  handle.reset(raw);
  handle.reset();
  EXPECT_EQ(finalized, 1);
}

TEST(Handle, OutFillsAnErrorAndFreesTheOldOne) {
  Handle<GError> error;
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "first");
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->message, "first");
  // Under the sanitizer a leak of the first error shows here.
  g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
  // GLib does not overwrite an error that is already set, so reading "second" shows that out() had
  // emptied the handle before passing its address on.
  EXPECT_STREQ(error->message, "second");
}

TEST(Handle, EachKindIsDroppedItsOwnWay) {
  // Leaks and wrong frees show under the sanitizer build.
  const Handle<char> text = adopt(g_strdup("text"));
  // A new variant starts with a floating reference. Sinking it makes a full one, which is what
  // adopt takes over.
  const Handle<GVariant> variant = adopt(g_variant_ref_sink(g_variant_new_string("v")));
  const Handle<GVariant> variant_again = ref(variant.get());
  const Handle<GBytes> bytes = adopt(g_bytes_new("ab", 2));
  const Handle<GKeyFile> keys = adopt(g_key_file_new());
  const Handle<GMainLoop> loop = adopt(g_main_loop_new(nullptr, FALSE));
  const Handle<GSource> source = adopt(g_idle_source_new());
  const Handle<GHashTable> table = adopt(g_hash_table_new(g_str_hash, g_str_equal));
  EXPECT_STREQ(text.get(), "text");
  EXPECT_EQ(g_bytes_get_size(bytes.get()), 2u);
  EXPECT_EQ(g_variant_get_string(variant_again.get(), nullptr), std::string("v"));
}

// A signal whose callback the tests call: GApplication's "startup", run by g_application_register.
using Startup = Signal<GApplication, void>;
constexpr Startup kStartup{"startup"};
// Its call signature fits the signal, so the refusal asserted below comes from its data member
// alone: a C callback is a bare function pointer with no room for it.
struct Capturing {
  int* seen;
  void operator()(GApplication*, int*) const { ++*seen; }
};

void typed_startup(GApplication*, int* count) {
  ++*count;
}
void plain_startup(GApplication*, gpointer count) {
  ++*static_cast<int*>(count);
}
using WrongReturn = int (*)(GApplication*, int*);
using WrongArguments = void (*)(GApplication*, GParamSpec*, int*);

static_assert(accepts<Startup, decltype(&typed_startup), int>);
// A gpointer parameter takes data of whatever type, so this pair fits where a typed parameter must
// match exactly.
static_assert(accepts<Startup, decltype(&plain_startup), int>);
static_assert(!accepts<Startup, decltype(&typed_startup), double>, "data of another type");
static_assert(!accepts<Startup, WrongReturn, int>, "another return type");
static_assert(!accepts<Startup, WrongArguments, int>, "arguments of another signal");
static_assert(accepts<Startup, decltype([](GApplication*, int*) {}), int>);
static_assert(!accepts<Startup, Capturing, int>, "a callable with state");

TEST(Connect, CallsATypedCallbackAndAScopedConnectionEnds) {
  const Handle<GApplication> app =
      adopt(g_application_new("app.zelto.HandleTest", G_APPLICATION_NON_UNIQUE));
  int typed = 0;
  int plain = 0;
  int lambda = 0;
  connect(app.get(), kStartup, typed_startup, &typed);
  connect(app.get(), kStartup, plain_startup, &plain);
  {
    // Ends before the signal is emitted: its callback is never called.
    const Connection scoped = connect_scoped(
        app.get(), kStartup, [](GApplication*, int* count) { ++*count; }, &lambda);
    EXPECT_TRUE(scoped.connected());
  }
  // A non-unique application does not look for another instance, so registering makes it the
  // primary one and emits "startup" in this process, once.
  ASSERT_TRUE(g_application_register(app.get(), nullptr, nullptr));
  EXPECT_EQ(typed, 1);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(lambda, 0);
}

TEST(Connect, AConnectionOutlivedByNothingIsLeftAlone) {
  int finalized = 0;
  GObject* object = watched_object(finalized);
  Connection connection = connect_scoped(
      object, notify("notify::name"), [](GObject*, GParamSpec*, gpointer) {}, nullptr);
  Connection moved = std::move(connection);
  EXPECT_FALSE(connection.connected());
  EXPECT_TRUE(moved.connected());
  g_object_unref(object);  // the instance goes first
  EXPECT_EQ(finalized, 1);
  // The connection has to notice by itself that its instance is gone, since nothing called
  // disconnect. It was moved before that, so the tracking must have followed the move.
  EXPECT_FALSE(moved.connected());
  moved.disconnect();  // no call on the finalized instance
}

}  // namespace
}  // namespace zelto::gobject
