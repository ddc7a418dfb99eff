#include "support/TempDirectory.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace dbtest {

TempDirectory::TempDirectory() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary directory: " + error.message());
  // A name nobody can guess, made by this object alone: create_directory fails on one
  // that exists, whatever it is.
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("slc-test-" + std::to_string(random()));
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory under " + base.string());
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace dbtest
