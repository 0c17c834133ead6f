// The settings-file reader and the load of a whole file into the parameter
// tree, then the read walk into the stream settings. Input: the file. Checks:
// reading leaves the file as it was, and what the tree saves after the load
// loads again to the same saved text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "params/ParamTestSupport.h"
#include "settings/IniFile.h"

namespace {

// The bytes as a file of their own, read through its /proc path.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : fd(memfd_create("settings", 0)) {
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    fuzzCheck(fd >= 0 && done == bytes.size());
  }
  ~MemoryFile() { ::close(fd); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  std::string contents() const {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int fd;
};

std::string loadAndSave(TreeHarness& tree, const std::string& text) {
  const MemoryFile file(text);
  IniMap map;
  IniReadReport report;
  fuzzCheck(readIniFile(file.path(), map, &report));
  fuzzCheck(file.contents() == text);
  std::vector<std::string> warnings;
  tree.model->applySettingsIni(map, kSaveTotalIniId, &warnings);
  tree.model->runPageWalk(&ParameterModel::readGuiPages, &tree.parameters);
  return tree.model->serializeParameters(kSaveTotalIniId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TreeHarness tree;
  const std::string saved = loadAndSave(tree, std::string(reinterpret_cast<const char*>(data), size));
  fuzzCheck(loadAndSave(tree, saved) == saved);
  return 0;
}
