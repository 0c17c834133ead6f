/*
 * Keeps the dialog's two field texts and its shown flag behind one mutex that every public method
 * locks; field maps the two field ids to their strings.
 */
#include "app/DialogWindow.h"

#include <algorithm>
#include <cstring>

#include "app/ShellMessages.h"

std::string* DialogWindow::field(int id) {
  if (id == ShellMessages::kPortField) return &portText;
  if (id == ShellMessages::kWhiteListField) return &whiteListText;
  return nullptr;
}

// The const overload reuses the non-const lookup, which only returns a pointer, so nothing is
// written through the cast.
const std::string* DialogWindow::field(int id) const { return const_cast<DialogWindow*>(this)->field(id); }

void DialogWindow::setFieldText(int id, const char* text) {
  std::lock_guard lock(mutex);
  if (std::string* f = field(id)) *f = text != nullptr ? text : "";
}

std::size_t DialogWindow::getFieldText(int id, char* buffer, std::size_t size) const {
  if (buffer == nullptr || size == 0) return 0;
  std::lock_guard lock(mutex);
  const std::string* f = field(id);
  // size - 1 leaves room for the terminating zero: with size 4 and a 10-character text, 3
  // characters are copied and 3 is returned.
  const std::size_t n = f != nullptr ? std::min(f->size(), size - 1) : 0;
  if (n > 0) std::memcpy(buffer, f->data(), n);
  buffer[n] = '\0';
  return n;
}

std::string DialogWindow::fieldText(int id) const {
  std::lock_guard lock(mutex);
  const std::string* f = field(id);
  return f != nullptr ? *f : std::string();
}

void DialogWindow::show() {
  std::lock_guard lock(mutex);
  visible = true;
}

void DialogWindow::hide() {
  std::lock_guard lock(mutex);
  visible = false;
}

bool DialogWindow::isVisible() const {
  std::lock_guard lock(mutex);
  return visible;
}
