#include "database/ModuleLoader.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace slc {

namespace {

bool IsAbsolute(const char* path) { return std::filesystem::path(path).is_absolute(); }

bool HasDirectory(const char* path) { return std::filesystem::path(path).has_parent_path(); }

}  // namespace

ModuleHandle LoadComponentModule(const char* fileName) {
  if (IsAbsolute(fileName)) return LoadModule(fileName);
  std::string directory = OwnModuleDirectory();
  if (!directory.empty()) {
    std::string beside = directory + fileName;
    ModuleHandle module = LoadModule(beside.c_str());
    if (module != nullptr) return module;
    // A library that is there but cannot be loaded is a failure of its own; the system's
    // search must not quietly find another copy instead.
    std::error_code error;
    if (std::filesystem::exists(beside, error)) return nullptr;
  }
  // The system's search takes a plain name only; a relative path would be taken from the
  // current directory.
  if (HasDirectory(fileName)) return nullptr;
  return LoadModule(fileName);
}

void EndAtGbkCharacter(char* text) {
  size_t i = 0;
  while (text[i] != '\0') {
    bool lead = static_cast<unsigned char>(text[i]) > 0x80;
    if (!lead) {
      ++i;
    } else if (text[i + 1] == '\0') {
      text[i] = '\0';
      return;
    } else {
      i += 2;
    }
  }
}

}  // namespace slc
