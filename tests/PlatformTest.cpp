// The portable layer's dynamic loading, met with the real system loader: the error codes
// a host reads are the Windows ones on every platform, and the component finds its own
// directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "IServerListCenter.h"
#include "platform/Platform.h"

namespace {

// The directory that holds the shipped list center library, and its file name.
std::string LibraryDirectory() {
  std::string path = SLC_LIBRARY_PATH;
  return path.substr(0, path.find_last_of("\\/") + 1);
}
std::string LibraryFileName() {
  std::string path = SLC_LIBRARY_PATH;
  return path.substr(path.find_last_of("\\/") + 1);
}

TEST(ModuleLoading, FailuresReportTheWindowsCodesAndKeepThemUntilTheNextFailure) {
  const std::string missing = LibraryDirectory() + "NoSuchComponent.module";
  EXPECT_EQ(slc::LoadModule(missing.c_str()), nullptr);
  EXPECT_EQ(slc::LastModuleError(), 126u);

  slc::ModuleHandle library = slc::LoadModule(SLC_LIBRARY_PATH);
  ASSERT_NE(library, nullptr) << SLC_LIBRARY_PATH;
  // Successful calls leave the code of the last failure alone.
  EXPECT_NE(slc::FindModuleSymbol(library, SERVERLISTCENTER_FACTORY_NAME), nullptr);
  EXPECT_EQ(slc::LastModuleError(), 126u);

  const char* absent[] = {"CreateDataBase", "createserverlistcenter", "CreateServerListCenter@8"};
  for (const char* name : absent) {
    EXPECT_EQ(slc::FindModuleSymbol(library, name), nullptr) << name;
    EXPECT_EQ(slc::LastModuleError(), 127u) << name;
  }

  EXPECT_EQ(slc::LoadModule(missing.c_str()), nullptr);
  EXPECT_EQ(slc::LastModuleError(), 126u);
  slc::UnloadModule(library);
}

TEST(ModuleLoading, OwnDirectoryIsWhereThisProgramLivesAndFindsItsSiblings) {
  // The test program links the component's code statically and lives beside the shipped
  // library, so its own directory is the library's.
  const std::string own = slc::OwnModuleDirectory();
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(own.back() == '/' || own.back() == '\\') << own;

  const std::string sibling = own + LibraryFileName();
  slc::ModuleHandle library = slc::LoadModule(sibling.c_str());
  ASSERT_NE(library, nullptr) << sibling;
  EXPECT_NE(slc::FindModuleSymbol(library, SERVERLISTCENTER_FACTORY_NAME), nullptr);
  slc::UnloadModule(library);
}

TEST(ModuleLoading, ANameAloneIsNeverLookedUpInTheCurrentDirectory) {
  namespace fs = std::filesystem;
  const std::string libraryFile = LibraryFileName();
  const std::string name = "OnlyInTheCurrentDirectory" + libraryFile.substr(libraryFile.rfind('.'));
  fs::path directory =
      fs::temp_directory_path() / ("slc-platform-" + std::to_string(std::random_device{}()));
  fs::create_directories(directory);
  fs::copy_file(fs::path(SLC_LIBRARY_PATH), directory / name);

  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  slc::ModuleHandle byName = slc::LoadModule(name.c_str());
  uint32_t error = slc::LastModuleError();
  fs::current_path(previous);
  slc::ModuleHandle byPath = slc::LoadModule((directory / name).string().c_str());

  EXPECT_EQ(byName, nullptr);
  EXPECT_EQ(error, 126u);
  EXPECT_NE(byPath, nullptr) << "the copy itself loads";
  if (byName != nullptr) slc::UnloadModule(byName);
  if (byPath != nullptr) slc::UnloadModule(byPath);
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

}  // namespace
