// TempDirectory.h: a fresh directory for one test's files, removed with everything in it
// when the object ends.

#ifndef SERVERLISTCENTER_TESTS_TEMPDIRECTORY_H
#define SERVERLISTCENTER_TESTS_TEMPDIRECTORY_H

#include <string>

namespace dbtest {

// Whether a file name may hold ':' (Windows keeps it for drives and streams).
#if defined(_WIN32)
inline constexpr bool kFileNamesMayHoldColons = false;
#else
inline constexpr bool kFileNamesMayHoldColons = true;
#endif

class TempDirectory {
 public:
  // Makes the directory, readable by its owner only, under the system's temporary
  // directory ($TMPDIR or /tmp; on Windows the user's). Throws std::runtime_error on
  // failure.
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a file named name in the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_TEMPDIRECTORY_H
