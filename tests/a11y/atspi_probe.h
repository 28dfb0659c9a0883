// What a screen reader reads of a running app, through the desktop's accessibility
// stack (AT-SPI over the session bus, with libatspi): the app's windows, every
// object of a window's tree with its role, name, description, text and states, the
// object that has the keyboard focus, and the actions a reader runs (press,
// grab focus). libatspi keeps what it read up to date from the app's events.
//
// One thread. connect() first, once per process, with DBUS_SESSION_BUS_ADDRESS
// naming the session bus the app uses.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace a11ytest {

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
// One reference of ours to an object of the tree.
using Ref = std::unique_ptr<AtspiAccessible, Unref>;

struct Node {
  Ref ref;
  int depth = 0;
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string role_name;  // such as "push button"
  std::string name;
  std::string description;
  std::string text;  // of the Text interface, when it has one
  bool focusable = false;
  bool focused = false;
  bool enabled = false;
  bool checked = false;
  bool is_default = false;
  // Below the page's document: web content, not the window around it.
  bool in_document = false;
  std::map<std::string, std::string> attributes;
  // The value a reader announces: the Value interface's text, else the page's value
  // text ("" without either).
  std::string value_text;

  // Who the object is, the same each time it is read: its bus name and path.
  std::string identity() const;
  // role "name" for messages.
  std::string describe() const;
};

// Connects to the accessibility bus of the session. False when it cannot.
bool connect();
// Lets go of the bus and of what libatspi keeps of the apps it read.
void disconnect();

// The application registered as `name` (the program's name), or null.
Ref find_application(const std::string& name);

// Every object of the tree below `root` and `root` itself, depth first.
std::vector<Node> walk(AtspiAccessible* root);

// The app's windows that are on screen (frames, dialogs, alerts), each with its tree.
struct Window {
  Node window;
  std::vector<Node> tree;
};
std::vector<Window> windows(AtspiAccessible* app);

// The object deepest in `tree` that holds the focus; none when nothing does.
const Node* focused(const std::vector<Node>& tree);

// Whether a reader finds `text` in the tree: in a name, a description, a text or a
// value, ignoring case and runs of white space.
bool reads(const std::vector<Node>& tree, const std::string& text);

// The first object of `tree` whose role and name are these; null when none.
const Node* find(const std::vector<Node>& tree, AtspiRole role, const std::string& name);

// Runs the object's first action (a button's press); false when it has none or it failed.
// The app answers once the press is handled: a press that opens a modal question of
// the page (window.confirm) gets no answer while it is asked.
bool press(AtspiAccessible* object);

// Moves the keyboard focus to the object; false when it cannot take it.
bool grab_focus(AtspiAccessible* object);

// Polls `done` (pumping the accessibility bus) until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace a11ytest
