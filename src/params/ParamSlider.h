#pragma once

// The slider view of a numeric parameter: a position from 0 to 1, a range in
// steps and three step sizes (small, medium, large). The web setters move a
// slider through stepBy and moveBy, which keep the cached range and steps.
class ParamSlider {
 public:
  virtual ~ParamSlider() = default;

  // --- Virtual operations, in slot order. ---
  virtual float position() const = 0;      // current value, 0 at the minimum, 1 at the maximum
  virtual float userPosition() const = 0;  // the same for userValue
  virtual float range() const = 0;         // slider length in steps
  // Sets the value of a slider position; on a change the linked parameter is
  // triggered.
  virtual void setPosition(float position) = 0;
  virtual void steps(int& small, int& medium, int& large) const;

  // When range() differs from the cache, stores it and recomputes the steps.
  void refreshRange();
  // Moves the value by x steps: mode 1 one unit each, mode 2 the large step,
  // any other the small step; snapped to the step, halves upward.
  void stepBy(float x, int mode);
  // Moves toward position target: mode 0 snapped to the medium step, mode 1 the
  // distance scaled by medium / range and snapped to 1, mode 2 snapped to the
  // large step, any other snapped to 1.
  void moveBy(float target, int mode);

  float rangeCache = -1.0f;
  int smallStep = 1;
  int mediumStep = 1;
  int largeStep = 10;

 private:
  void moveTo(float pos, float distance, int step);
};
