#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// Sends standard error (descriptor 2) to a file while it lives.
class StderrCapture {
 public:
  StderrCapture() : file(std::tmpfile()), saved(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file);
  }
  // What has been written so far; the capture goes on.
  std::string peek() const {
    std::string result;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += n) {
      result.append(buffer, static_cast<size_t>(n));
    }
    return result;
  }
  std::string text() {
    restore();
    std::string result;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) result += static_cast<char>(c);
    return result;
  }

 private:
  void restore() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
  std::FILE* file;
  int saved;
};
