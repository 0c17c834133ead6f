#pragma once

// Work of the block step that does not depend on the encoder (the RDS section) and that
// encodeBlock runs on the calling thread while the encoder's worker codes the right
// channel, so that the worker's wake-up and the caller's work overlap. Runs exactly once
// per encodeBlock, before it returns; an empty task does nothing. No allocation.
struct EncoderSideTask {
  void (*run)(void* context) noexcept = nullptr;
  void* context = nullptr;

  void operator()() const noexcept {
    if (run != nullptr) run(context);
  }
};
