// ScratchDirectory.h: a new empty directory for one test, removed with everything in it
// when the test ends.

#ifndef SERVERLISTCENTER_TESTS_SCRATCHDIRECTORY_H
#define SERVERLISTCENTER_TESTS_SCRATCHDIRECTORY_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class ScratchDirectory {
 public:
  // prefix names the directory's purpose; it is made under the system's temporary
  // directory with a unique suffix.
  explicit ScratchDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a scratch directory " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#endif  // SERVERLISTCENTER_TESTS_SCRATCHDIRECTORY_H
