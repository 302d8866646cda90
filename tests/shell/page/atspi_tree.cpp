// atspi_tree APP: prints, as JSON, the accessibility tree of the application named APP as a screen
// reader reads it from the accessibility bus: each object's role, name, text, value, live-region
// attributes and children. Exits 1 when no application of that name is on the bus.
//
// A process of its own: the application answers these questions from its main loop, which a
// reader inside it would block.

#include "gobject/handle.h"

#include <atspi/atspi.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

using nlohmann::json;
using zelto::gobject::Handle;

std::string take(gchar* text) {
  const Handle<char> owned{text};
  return owned ? owned.get() : "";
}

json node(AtspiAccessible* object, int depth) {
  json out;
  out["role"] = take(atspi_accessible_get_role_name(object, nullptr));
  out["name"] = take(atspi_accessible_get_name(object, nullptr));
  if (const Handle<AtspiText> text{atspi_accessible_get_text_iface(object)}) {
    const int count = atspi_text_get_character_count(text.get(), nullptr);
    out["text"] = take(atspi_text_get_text(text.get(), 0, count, nullptr));
  }
  if (const Handle<AtspiValue> value{atspi_accessible_get_value_iface(object)}) {
    out["value"] = atspi_value_get_current_value(value.get(), nullptr);
  }
  if (const Handle<GHashTable> attributes{atspi_accessible_get_attributes(object, nullptr)}) {
    for (const char* key : {"live", "atomic", "tag"}) {
      if (const auto* v = static_cast<const char*>(g_hash_table_lookup(attributes.get(), key))) {
        out[key] = v;
      }
    }
  }
  json children = json::array();
  const int n = depth < 64 ? atspi_accessible_get_child_count(object, nullptr) : 0;
  for (int i = 0; i < n; ++i) {
    if (const Handle<AtspiAccessible> child{
            atspi_accessible_get_child_at_index(object, i, nullptr)}) {
      children.push_back(node(child.get(), depth + 1));
    }
  }
  out["children"] = std::move(children);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: atspi_tree APP\n");
    return 2;
  }
  if (atspi_init() > 1) {
    std::fprintf(stderr, "atspi_tree: no accessibility bus\n");
    return 1;
  }
  const Handle<AtspiAccessible> desktop{atspi_get_desktop(0)};
  const int apps = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
  for (int i = 0; i < apps; ++i) {
    const Handle<AtspiAccessible> app{
        atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)};
    if (!app) continue;
    const std::string name = take(atspi_accessible_get_name(app.get(), nullptr));
    if (name == argv[1]) {
      std::printf("%s\n", node(app.get(), 0).dump().c_str());
      return 0;
    }
  }
  std::fprintf(stderr, "atspi_tree: no application \"%s\" among %d on the bus\n", argv[1], apps);
  return 1;
}
