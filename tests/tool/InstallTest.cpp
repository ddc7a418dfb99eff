// The installed project as a host's developer meets it: `cmake --install` into a scratch
// prefix, the files where C++ users expect them, the installed tool working from there,
// and the README's host example built out of tree with find_package(ServerListCenter)
// and run against the installed library.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostBuild.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The fenced block that follows the marker "<!-- example: NAME -->" in the README.
std::string ReadmeExample(const std::string& name) {
  std::string readme = ReadFile(README_PATH);
  size_t marker = readme.find("<!-- example: " + name + " -->");
  if (marker == std::string::npos) return std::string();
  size_t open = readme.find("```", marker);
  size_t start = readme.find('\n', open) + 1;
  size_t close = readme.find("\n```", start);
  return readme.substr(start, close - start + 1);
}

std::string Shown(const ProcessResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\n" + result.out + result.err;
}

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = scratch_ / "prefix";
    ProcessResult install =
        RunProcess({CMAKE_COMMAND, "--install", PROJECT_BINARY_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(install.exitCode, 0) << Shown(install);
  }
  dbtest::TempDirectory directory_;
  const fs::path scratch_{directory_.Path()};
  fs::path prefix_;
};

TEST_F(InstalledPackage, LaysOutHeadersLibrariesToolSqlAndPackage) {
  const char* const files[] = {
      "include/ServerListCenter/IServerListCenter.h",
      "include/ServerListCenter/ComponentModel.h",
      "include/ServerListCenter/ListRecords.h",
      "include/ServerListCenter/IDataBase.h",
      "include/ServerListCenter/ILoadStatus.h",
      "lib/libServerListCenter.so",
      "lib/libCorvath.so",
      "bin/serverlist",
      "share/ServerListCenter/db/schema.sql",
      "share/ServerListCenter/db/sqlite/procedures.sql",
      "share/ServerListCenter/db/postgres/procedures.sql",
      "share/ServerListCenter/db/sample.sql",
      "lib/cmake/ServerListCenter/ServerListCenterConfig.cmake",
      "lib/cmake/ServerListCenter/ServerListCenterConfigVersion.cmake",
      "lib/cmake/ServerListCenter/ServerListCenterTargets.cmake",
  };
  for (const char* file : files) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
  }
  // Nothing to link is installed for hosts: no static or import libraries.
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    EXPECT_NE(entry.path().extension(), ".a") << entry.path();
  }
}

TEST_F(InstalledPackage, InstalledToolFindsItsLibrariesAndSqlFiles) {
  const std::string tool = (prefix_ / "bin/serverlist").string();
  ProcessOptions here;
  here.workingDirectory = scratch_.string();
  ProcessResult made = RunProcess({tool, "--sqlite", "installed.db", "create-sample"}, here);
  ASSERT_EQ(made.exitCode, 0) << Shown(made);
  EXPECT_NE(made.out.find("from " + (prefix_ / "share/ServerListCenter/db").string() + ": "),
            std::string::npos)
      << made.out;
  ProcessResult shown = RunProcess({tool, "--sqlite", "installed.db", "show"}, here);
  ASSERT_EQ(shown.exitCode, 0) << Shown(shown);
  EXPECT_NE(shown.out.find("Catalogue: 4 types, 12 kinds, "), std::string::npos) << shown.out;
}

TEST_F(InstalledPackage, ReadmeHostBuildsOutOfTreeAndUsesTheInstalledComponent) {
  const std::string hostSource = ReadmeExample("host.cpp");
  const std::string hostCMake = ReadmeExample("CMakeLists.txt");
  ASSERT_NE(hostSource.find("LoadServerList"), std::string::npos) << hostSource;
  ASSERT_FALSE(hostCMake.empty());
  const fs::path source = scratch_ / "host";
  fs::create_directories(source);
  std::ofstream(source / "host.cpp") << hostSource;
  std::ofstream(source / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.20)\nproject(ReadmeHost CXX)\n"
         "set(CMAKE_CXX_STANDARD 17)\n"
      << hostCMake
      << "file(WRITE ${CMAKE_BINARY_DIR}/library.txt \"${ServerListCenter_LIBRARY}\")\n";

  const fs::path build = scratch_ / "host-build";
  std::vector<std::string> configure =
      HostConfigureCommand(source.string(), build.string(), prefix_.string());
  ProcessResult configured = RunProcess(configure);
  ASSERT_EQ(configured.exitCode, 0) << Shown(configured);
  ProcessResult built = RunProcess({CMAKE_COMMAND, "--build", build.string()});
  ASSERT_EQ(built.exitCode, 0) << Shown(built);

  const std::string library = ReadFile(build / "library.txt");
  EXPECT_EQ(fs::canonical(library), fs::canonical(prefix_ / "lib/libServerListCenter.so"));
  ProcessOptions here;
  here.workingDirectory = scratch_.string();
  ProcessResult made = RunProcess({(prefix_ / "bin/serverlist").string(), "create-sample"}, here);
  ASSERT_EQ(made.exitCode, 0) << Shown(made);

  ProcessResult host = RunProcess({(build / "host").string(), library, "sample.db"}, here);
  EXPECT_EQ(host.exitCode, 0) << Shown(host);
  // The first kind of the walk gets the server: its registration line at level 3,
  // decoded from GBK, then the kind's new total.
  EXPECT_NE(host.out.find("[3] 【room-1  KindID："), std::string::npos) << host.out;
  EXPECT_NE(host.out.find(": 25 online\n"), std::string::npos) << host.out;
  // Without a catalogue the component answers false, the host says why and ends cleanly.
  ProcessResult empty = RunProcess({(build / "host").string(), library, "missing.db"}, here);
  EXPECT_EQ(empty.exitCode, 1) << Shown(empty);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err,
            "load failed: cannot open the SQLite database file \"missing.db\": there is no such "
            "file\n");
  // A file name that does not fit is refused, never cut to another file's name.
  ProcessResult longName =
      RunProcess({(build / "host").string(), library, std::string(32, 'n') + ".db"}, here);
  EXPECT_EQ(longName.exitCode, 2) << Shown(longName);
  EXPECT_NE(longName.err.find("a file name holds at most 31 bytes"), std::string::npos)
      << longName.err;
}

}  // namespace
