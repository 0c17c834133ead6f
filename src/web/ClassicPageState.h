#pragma once

#include <atomic>

class ParameterModel;
class ReplySink;

// The server-wide state of the classic frame pages. One copy per server,
// guarded by the request mutex: every classic page writer runs under it.
struct ClassicPageState {
  static constexpr int kRootPageId = 10178;

  int selectedPageId = kRootPageId;  // the page the left and right frames show
  int columnWidth = 0;               // pixels per column of the last overview page
  int classicBoxHeight = 80;
  int classicBoxGap = 2;
  bool columnOpen = false;
  bool separatorOpen = false;
  bool filterOpen = false;
};

// The session steps of the classic pages, provided by the server's session
// table. Both return the GuiIndex of the session, or -1.
class ClassicSessions {
 public:
  virtual ~ClassicSessions() = default;
  // GuiIndex of session id (-1 gives 29 without a look-up); ages the table.
  virtual int lookup(int sessionId) = 0;
  // Takes a slot (the longest idle when none is free); returns the new id.
  virtual int allocate() = 0;
};

// What every classic page writer works with during one request.
struct ClassicContext {
  ReplySink& out;
  ParameterModel& model;
  ClassicPageState& state;
  ClassicSessions& sessions;
  const std::atomic<bool>* stopping = nullptr;  // the server's stop flag, when there is one

  bool stopRequested() const noexcept { return stopping != nullptr && stopping->load(std::memory_order_acquire); }
};
