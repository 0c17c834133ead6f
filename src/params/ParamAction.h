#pragma once

#include <functional>
#include <utility>

// A callable bound to one operation of its owner, taking one int (the GuiIndex
// of the client that pressed a button). Unbound, invoke does nothing.
class ParamAction {
 public:
  ParamAction() = default;
  explicit ParamAction(std::function<void(int)> action) : action(std::move(action)) {}
  virtual ~ParamAction() = default;

  virtual void invoke(int argument) {
    if (action) action(argument);
  }

  bool isBound() const noexcept { return static_cast<bool>(action); }

 protected:
  std::function<void(int)> action;
};
