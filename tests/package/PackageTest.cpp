// The project as a Debian user and a host's developer meet it: the example host of
// examples/ run in the build; the package that `cpack -G DEB` makes, unpacked into a
// throwaway root (never installed on the machine) and looked at as dpkg sees it; and the
// example host built against that root with pkg-config and with CMake's find_package,
// and run on the libraries and tool that the package holds.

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

std::string Shown(const ProcessResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\n" + result.out + result.err;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the example host says on the sample catalogue at directory/sample.db, whatever
// order its lists come in.
void ExpectTheWholeIntegration(const ProcessResult& host, const fs::path& directory) {
  ASSERT_EQ(host.exitCode, 0) << Shown(host);
  const std::string& out = host.out;
  const std::string lines[] = {
      "loaded 4 types, 12 kinds, 3 regions\n",
      "  [registered] 【east-1  KindID：201 StationID：0  ServerID：1】注册成功\n",
      "kind 201 斗地主: 200 online\n",            // two servers registered
      "kind 201 斗地主: 230 online\n",            // one of them reports 150
      "region 1 华东电信: 6 kinds, 2 servers\n",  // a region offering the kind
      "  server 2 of kind 201: east-2\n",
      "region 3 测试专区: 2 kinds, 0 servers\n",  // one that does not
      "kind 201 斗地主: 150 online\n",            // the second removed
      "reloaded: now serving the new catalogue\n",
      "load failed: cannot open the SQLite database file \"" + (directory / "missing.db").string() +
          "\": there is no such file\n",
      "reload failed: still serving the catalogue loaded before\n",
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(Holds(out, line)) << line << "\n" << out;
  }
  // The reloads keep the running server: its kind's total is the same after each.
  const std::string last = "kind 201 斗地主: 150 online\n";
  EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
}

// The sample catalogue, made by the tool, in a directory whose path is far longer than
// the 31 bytes a file name may hold.
fs::path SampleCatalogue(const fs::path& scratch, const std::string& tool) {
  const fs::path directory = scratch / std::string(40, 'c') / std::string(40, 'd');
  fs::create_directories(directory);
  ProcessResult made =
      RunProcess({tool, "--sqlite", (directory / "sample.db").string(), "create-sample"});
  EXPECT_EQ(made.exitCode, 0) << Shown(made);
  return directory;
}

TEST(ExampleHost, ShowsAWholeIntegrationOnTheSample) {
  dbtest::TempDirectory scratch;
  const fs::path directory = SampleCatalogue(scratch.Path(), SERVERLIST_PATH);
  ProcessResult host =
      RunProcess({EXAMPLE_HOST_PATH, CENTER_PATH, (directory / "sample.db").string()});
  ExpectTheWholeIntegration(host, directory);
  // A file name that does not fit the record is refused, not cut.
  ProcessResult longName =
      RunProcess({EXAMPLE_HOST_PATH, CENTER_PATH, (directory / (std::string(32, 'n') + ".db"))});
  EXPECT_EQ(longName.exitCode, 1) << Shown(longName);
  EXPECT_TRUE(Holds(longName.err, "the file name must hold 1 to 31 bytes")) << longName.err;
}

// The package, made once for the program and unpacked into a root of its own.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new dbtest::TempDirectory;
    const fs::path out = fs::path(scratch_->Path()) / "out";
    ProcessResult made = RunProcess({CPACK_COMMAND, "-G", "DEB", "--config",
                                     PROJECT_BINARY_DIR "/CPackConfig.cmake", "-B", out.string()});
    ASSERT_EQ(made.exitCode, 0) << Shown(made);
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
    ASSERT_FALSE(deb_.empty()) << "cpack made no .deb\n" << made.out;
    root_ = fs::path(scratch_->Path()) / "root";
    ProcessResult unpacked = RunProcess({DPKG_COMMAND, "-x", deb_, root_.string()});
    ASSERT_EQ(unpacked.exitCode, 0) << Shown(unpacked);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    if (root_.empty()) FAIL() << "no package was made (see the failure above)";
  }

  static fs::path Usr() { return root_ / "usr"; }
  static fs::path LibraryDirectory() { return Usr() / SLC_INSTALL_LIBDIR; }

  static dbtest::TempDirectory* scratch_;
  static std::string deb_;
  static fs::path root_;
};

dbtest::TempDirectory* DebianPackage::scratch_ = nullptr;
std::string DebianPackage::deb_;
fs::path DebianPackage::root_;

// The field of the package's control file, as dpkg reads it.
std::string Field(const std::string& deb, const std::string& name) {
  ProcessResult field = RunProcess({DPKG_DEB_COMMAND, "--field", deb, name});
  EXPECT_EQ(field.exitCode, 0) << Shown(field);
  return field.out;
}

TEST_F(DebianPackage, HoldsWhatAHostNeedsUnderVersionedNames) {
  EXPECT_EQ(Field(deb_, "Package"), "serverlistcenter\n");
  EXPECT_EQ(Field(deb_, "Version"), std::string(PROJECT_VERSION) + "\n");
  const char* const files[] = {
      "include/ServerListCenter/IServerListCenter.h",
      "include/ServerListCenter/ILoadStatus.h",
      "include/ServerListCenter/IDataBase.h",
      "bin/serverlist",
      "share/ServerListCenter/db/schema.sql",
      "share/ServerListCenter/db/sqlite/procedures.sql",
  };
  for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(Usr() / file)) << file;
  for (const char* file :
       {"cmake/ServerListCenter/ServerListCenterConfig.cmake", "pkgconfig/serverlistcenter.pc"}) {
    EXPECT_TRUE(fs::is_regular_file(LibraryDirectory() / file)) << file;
  }
  // Each library is its full version, its SONAME links to it, and the plain name to that.
  for (const std::string name : {"libServerListCenter.so", "libCorvath.so"}) {
    const std::string soname = name + "." SLC_SOVERSION;
    const std::string full = name + "." PROJECT_VERSION;
    EXPECT_TRUE(fs::is_regular_file(LibraryDirectory() / full)) << full;
    EXPECT_TRUE(fs::is_symlink(LibraryDirectory() / soname)) << soname;
    EXPECT_EQ(fs::read_symlink(LibraryDirectory() / soname), full);
    EXPECT_EQ(fs::read_symlink(LibraryDirectory() / name), soname);
    ProcessResult header = RunProcess({OBJDUMP_COMMAND, "-p", (LibraryDirectory() / full)});
    EXPECT_TRUE(Holds(header.out, "SONAME               " + soname + "\n")) << header.out;
  }
}

// A host that reads only SQLite files needs neither libpq nor unixODBC: the database
// component links neither, and the package only suggests them.
TEST_F(DebianPackage, DependsOnNeitherLibpqNorUnixOdbc) {
  ProcessResult header = RunProcess(
      {OBJDUMP_COMMAND, "-p", (LibraryDirectory() / ("libCorvath.so." PROJECT_VERSION))});
  ASSERT_EQ(header.exitCode, 0) << Shown(header);
  EXPECT_TRUE(Holds(header.out, "NEEDED               libsqlite3.so.0")) << header.out;
  EXPECT_FALSE(Holds(header.out, "libpq")) << header.out;
  EXPECT_FALSE(Holds(header.out, "libodbc")) << header.out;
  const std::string depends = Field(deb_, "Depends");
  EXPECT_TRUE(Holds(depends, "libsqlite3-0")) << depends;
  EXPECT_FALSE(Holds(depends, "libpq")) << depends;
  EXPECT_FALSE(Holds(depends, "odbc")) << depends;
  const std::string suggests = Field(deb_, "Suggests");
  EXPECT_TRUE(Holds(suggests, "libpq5")) << suggests;
  EXPECT_TRUE(Holds(suggests, "unixodbc")) << suggests;
}

// The example host built as a developer of a platform builds it: against the unpacked
// package alone, once with pkg-config and once with find_package, then run on the
// package's own library, on a catalogue the package's own tool made.
TEST_F(DebianPackage, TheExampleHostBuildsAgainstItWithPkgConfigAndFindPackage) {
  const fs::path scratch = scratch_->Path();
  const fs::path directory = SampleCatalogue(scratch / "catalogue", (Usr() / "bin/serverlist"));
  ProcessOptions pkgConfig;
  pkgConfig.environment["PKG_CONFIG_PATH"] = (LibraryDirectory() / "pkgconfig").string();
  pkgConfig.environment["PKG_CONFIG_LIBDIR"] = "";  // the package's file, not the system's

  auto variable = [&](const char* name) {
    ProcessResult value = RunProcess(
        {PKG_CONFIG_COMMAND, "--variable=" + std::string(name), "serverlistcenter"}, pkgConfig);
    EXPECT_EQ(value.exitCode, 0) << Shown(value);
    return value.out.substr(0, value.out.find('\n'));
  };
  const std::string library = variable("library");
  EXPECT_EQ(fs::canonical(library),
            fs::canonical(LibraryDirectory() / ("libServerListCenter.so." PROJECT_VERSION)));
  EXPECT_EQ(fs::canonical(variable("sqldir")), fs::canonical(Usr() / "share/ServerListCenter/db"));

  ProcessResult flags =
      RunProcess({PKG_CONFIG_COMMAND, "--cflags", "--libs", "serverlistcenter"}, pkgConfig);
  ASSERT_EQ(flags.exitCode, 0) << Shown(flags);
  std::vector<std::string> compile = {CMAKE_CXX_COMPILER, "-std=c++17",
                                      EXAMPLE_SOURCE_DIR "/host.cpp", "-o",
                                      (scratch / "host-pkg-config").string()};
  std::istringstream words(flags.out);
  for (std::string word; words >> word;) compile.push_back(word);
  if (!HostSanitizeOption().empty()) compile.push_back(HostSanitizeOption());
  ProcessResult compiled = RunProcess(compile);
  ASSERT_EQ(compiled.exitCode, 0) << Shown(compiled);

  const fs::path build = scratch / "host-cmake";
  ProcessResult configured =
      RunProcess(HostConfigureCommand(EXAMPLE_SOURCE_DIR, build.string(), Usr().string()));
  ASSERT_EQ(configured.exitCode, 0) << Shown(configured);
  ProcessResult built = RunProcess({CMAKE_COMMAND, "--build", build.string()});
  ASSERT_EQ(built.exitCode, 0) << Shown(built);

  for (const fs::path& host : {scratch / "host-pkg-config", build / "example_host"}) {
    SCOPED_TRACE(host.filename().string());
    ExpectTheWholeIntegration(
        RunProcess({host.string(), library, (directory / "sample.db").string()}), directory);
  }
}

}  // namespace
