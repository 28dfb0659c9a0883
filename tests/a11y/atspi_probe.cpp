#include "a11y/atspi_probe.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace a11ytest {
namespace {

// The texts libatspi hands over are ours to free; an error is only dropped.
std::string take(gchar* text, GError* error) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  g_clear_error(&error);
  return out;
}

// Lower case, each run of white space one space, none at the ends.
std::string folded(const std::string& text) {
  std::string out;
  bool space = false;
  for (unsigned char c : text) {
    if (std::isspace(c) != 0) {
      space = !out.empty();
      continue;
    }
    if (space)
      out.push_back(' ');
    space = false;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

Node read_node(AtspiAccessible* object, int depth, bool in_document) {
  Node n;
  n.ref.reset(static_cast<AtspiAccessible*>(g_object_ref(object)));
  n.depth = depth;
  n.in_document = in_document;
  GError* error = nullptr;
  n.role = atspi_accessible_get_role(object, &error);
  g_clear_error(&error);
  n.role_name = take(atspi_accessible_get_role_name(object, &error), error);
  error = nullptr;
  n.name = take(atspi_accessible_get_name(object, &error), error);
  error = nullptr;
  n.description = take(atspi_accessible_get_description(object, &error), error);
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    n.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE) != FALSE;
    n.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) != FALSE;
    n.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED) != FALSE;
    n.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED) != FALSE;
    n.is_default = atspi_state_set_contains(states, ATSPI_STATE_IS_DEFAULT) != FALSE;
    g_object_unref(states);
  }
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    g_clear_error(&error);
    if (count > 0)
      n.text = take(atspi_text_get_text(text, 0, count, &error), error);
    g_object_unref(text);
  }
  if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
    error = nullptr;
    n.value_text = take(atspi_value_get_text(value, &error), error);
    g_object_unref(value);
  }
  error = nullptr;
  if (GHashTable* attrs = atspi_accessible_get_attributes(object, &error)) {
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer val = nullptr;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &key, &val) != FALSE)
      n.attributes[static_cast<const char*>(key)] = static_cast<const char*>(val);
    g_hash_table_unref(attrs);
  }
  g_clear_error(&error);
  // WebKit gives a page's value text (aria-valuetext) as an attribute of the object.
  if (const auto it = n.attributes.find("valuetext");
      n.value_text.empty() && it != n.attributes.end())
    n.value_text = it->second;
  return n;
}

void walk_into(AtspiAccessible* object, int depth, bool in_document, std::vector<Node>& out) {
  // Deep enough for any page of the app; a cycle in a broken tree ends here.
  constexpr int kDeepest = 80;
  if (depth > kDeepest)
    return;
  out.push_back(read_node(object, depth, in_document));
  const bool below = in_document || out.back().role == ATSPI_ROLE_DOCUMENT_WEB;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    g_clear_error(&error);
    if (child == nullptr)
      continue;
    walk_into(child, depth + 1, below, out);
    g_object_unref(child);
  }
}

}  // namespace

std::string Node::identity() const {
  const auto* object = reinterpret_cast<const AtspiObject*>(ref.get());
  if (object == nullptr)
    return "";
  const char* bus = object->app != nullptr ? object->app->bus_name : nullptr;
  return std::string(bus != nullptr ? bus : "") + ":" +
         (object->path != nullptr ? object->path : "");
}

std::string Node::describe() const {
  return role_name + " \"" + name + "\"";
}

bool connect() {
  return atspi_init() >= 0;
}

void disconnect() {
  atspi_exit();
}

Ref find_application(const std::string& name) {
  Ref desktop(atspi_get_desktop(0));
  if (!desktop)
    return nullptr;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    Ref app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    g_clear_error(&error);
    if (app && take(atspi_accessible_get_name(app.get(), &error), error) == name)
      return app;
    error = nullptr;
  }
  return nullptr;
}

std::vector<Node> walk(AtspiAccessible* root) {
  std::vector<Node> out;
  walk_into(root, 0, false, out);
  return out;
}

std::vector<Window> windows(AtspiAccessible* app) {
  std::vector<Window> out;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(app, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    Ref child(atspi_accessible_get_child_at_index(app, i, &error));
    g_clear_error(&error);
    if (!child)
      continue;
    Window w;
    w.tree = walk(child.get());
    w.window = read_node(child.get(), 0, false);
    out.push_back(std::move(w));
  }
  return out;
}

const Node* focused(const std::vector<Node>& tree) {
  const Node* found = nullptr;
  for (const Node& n : tree) {
    if (n.focused && (found == nullptr || n.depth >= found->depth))
      found = &n;
  }
  return found;
}

bool reads(const std::vector<Node>& tree, const std::string& text) {
  const std::string wanted = folded(text);
  return std::any_of(tree.begin(), tree.end(), [&](const Node& n) {
    for (const std::string* s : {&n.name, &n.description, &n.text, &n.value_text}) {
      if (folded(*s).find(wanted) != std::string::npos)
        return true;
    }
    return false;
  });
}

const Node* find(const std::vector<Node>& tree, AtspiRole role, const std::string& name) {
  for (const Node& n : tree) {
    if (n.role == role && n.name == name)
      return &n;
  }
  return nullptr;
}

namespace {

// Calls `call` on an interface of an object (none when the object lacks it), then
// lets the interface go; whether the call was done.
template <typename Iface, typename Call>
bool call_on(Iface* iface, Call call) {
  if (iface == nullptr)
    return false;
  GError* error = nullptr;
  const bool done = call(iface, &error) != FALSE;
  g_clear_error(&error);
  g_object_unref(iface);
  return done;
}

}  // namespace

bool press(AtspiAccessible* object) {
  return call_on(atspi_accessible_get_action_iface(object),
                 [](AtspiAction* a, GError** e) { return atspi_action_do_action(a, 0, e); });
}

bool grab_focus(AtspiAccessible* object) {
  return call_on(atspi_accessible_get_component_iface(object), atspi_component_grab_focus);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace a11ytest
