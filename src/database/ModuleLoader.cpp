#include "database/ModuleLoader.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace slc {

namespace {

bool IsAbsolute(const char* path) { return std::filesystem::path(path).is_absolute(); }

bool HasDirectory(const char* path) { return std::filesystem::path(path).has_parent_path(); }

}  // namespace

ModuleHandle LoadComponentModule(const char* fileName, const char* description, std::string& where,
                                 std::string& failure) {
  const std::string what = std::string(description) + " " + fileName;
  auto failed = [&failure](std::string text) {
    const char* reason = LastModuleErrorText();
    if (*reason != '\0') text += std::string(" (") + reason + ")";
    failure = std::move(text);
    return nullptr;
  };
  if (IsAbsolute(fileName)) {
    where = fileName;
    ModuleHandle module = LoadModule(fileName);
    return module != nullptr ? module : failed(what + " cannot be loaded");
  }
  std::string directory = OwnModuleDirectory();
  if (!directory.empty()) {
    std::string beside = directory + fileName;
    ModuleHandle module = LoadModule(beside.c_str());
    if (module != nullptr) {
      where = beside;
      return module;
    }
    // A library that is there but cannot be loaded is a failure of its own; the system's
    // search must not quietly find another copy instead.
    std::error_code error;
    if (std::filesystem::exists(beside, error)) {
      return failed(std::string(description) + " " + beside + " cannot be loaded");
    }
  }
  // The system's search takes a plain name only; a relative path would be taken from the
  // current directory.
  // The directory without its separator, as a person names it.
  const std::string shown =
      directory.empty() ? directory : directory.substr(0, directory.size() - 1);
  const std::string notBeside = directory.empty() ? what + " is missing:"
                                                  : what + " is missing: it is not in " + shown +
                                                        " (beside the list center), and";
  if (HasDirectory(fileName)) return failed(notBeside + " it is named by a relative path");
  ModuleHandle module = LoadModule(fileName);
  if (module == nullptr) return failed(notBeside + " the system's library search does not find it");
  where = std::string(fileName) + " (through the system's library search)";
  return module;
}

std::string VersionText(uint32_t version) {
  return std::to_string(ProductVersion(version)) + "." + std::to_string(MainVersion(version)) +
         "." + std::to_string(SubVersion(version));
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
