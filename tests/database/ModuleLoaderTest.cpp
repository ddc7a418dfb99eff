// The module loader: its four failures with their GBK texts byte for byte, what it keeps
// loaded after each, the order "component released, then library unloaded", a second
// CreateInstance, the search rule (beside the loader first, never the current directory),
// and the database component made through CDataBaseHelper.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/ModuleLoader.h"
#include "Iconv.h"
#include "loader/TestComponent.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace {

// The GBK form of a UTF-8 text, made by the system's converter: the loader's texts are
// written as byte escapes, so this checks them independently.
std::string Gbk(const std::string& utf8) {
  iconv_t descriptor = iconv_open("CP936", "UTF-8");
  std::string out(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* outPtr = &out[0];
  size_t outLeft = out.size();
  iconv(descriptor, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(descriptor);
  out.resize(out.size() - outLeft);
  return out;
}

using TestLoader = CTempldateHelper<ITestComponent>;

class ModuleLoader : public ::testing::Test {
 protected:
  void SetUp() override { LoaderEventClear(); }
  static std::string Events() { return LoaderEventLog(); }
};

TEST_F(ModuleLoader, EachFailureHasItsTextAndKeepsWhatItLoaded) {
  // The loader's own directory, where it looks first, as the fuller account names it.
  std::string own = slc::OwnModuleDirectory();
  std::replace(own.begin(), own.end(), '\\', '/');
  const std::string dir = own.substr(0, own.size() - 1);
  const struct {
    const char* library;
    uint32_t version;
    const char* text;             // UTF-8; the loader writes it in GBK
    std::string detail;           // the start of GetFailureDetail
    const char* eventsAfterward;  // before the loader ends
    const char* eventsAtEnd;      // after it ended
  } cases[] = {
      {"libSlcTestMissing.so", VER_ITestComponent,
       "libSlcTestMissing.so 加载失败，错误代码：126 ！",
       "the component library libSlcTestMissing.so is missing: it is not in " + dir +
           " (beside the list center), and the system's library search does not find it (",
       "", ""},
      {"libSlcTestNoFactory.so", VER_ITestComponent,
       "libSlcTestNoFactory.so 组件创建函数 CreateTestComponent 不存在，错误代码：127 ！",
       "the component library " + dir +
           "/libSlcTestNoFactory.so exports no factory CreateTestComponent (",
       "nofactory:load ", "nofactory:load nofactory:unload "},
      {"libSlcTestNullFactory.so", VER_ITestComponent,
       "libSlcTestNullFactory.so 组件创建函数 CreateTestComponent 创建组件失败 ！",
       "the factory CreateTestComponent of " + dir +
           "/libSlcTestNullFactory.so refused the interface at version 1.1.1: the component "
           "library is of another version than the list center",
       "null:load ", "null:load null:unload "},
      {"libSlcTestCounted.so", 0x01020100,  // a version the factory refuses
       "libSlcTestCounted.so 组件创建函数 CreateTestComponent 创建组件失败 ！",
       "the factory CreateTestComponent of " + dir +
           "/libSlcTestCounted.so refused the interface at version 1.2.1",
       "counted:load ", "counted:load counted:unload "},
      {"libSlcTestThrowingFactory.so", VER_ITestComponent,
       "libSlcTestThrowingFactory.so 组件创建函数 CreateTestComponent 发生了异常错误 ！",
       "the factory CreateTestComponent of the component library libSlcTestThrowingFactory.so "
       "failed with an exception",
       "throwing:load ", "throwing:load throwing:unload "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    LoaderEventClear();
    {
      TestLoader loader(TEST_FACTORY_NAME, c.library, IID_ITestComponent, c.version);
      EXPECT_FALSE(loader.CreateInstance());
      EXPECT_EQ(loader.GetInterface(), nullptr);
      EXPECT_EQ(std::string(loader.GetErrorText()), Gbk(c.text));
      std::string detail = loader.GetFailureDetail();
      std::replace(detail.begin(), detail.end(), '\\', '/');
      EXPECT_EQ(detail.substr(0, c.detail.size()), c.detail) << detail;
      EXPECT_EQ(Events(), c.eventsAfterward);
    }
    EXPECT_EQ(Events(), c.eventsAtEnd);
  }
}

TEST_F(ModuleLoader, TheComponentIsReleasedBeforeItsLibraryIsUnloaded) {
  {
    TestLoader loader(TEST_FACTORY_NAME, "libSlcTestCounted.so", IID_ITestComponent,
                      VER_ITestComponent);
    ASSERT_TRUE(loader.CreateInstance());
    ASSERT_NE(loader.GetInterface(), nullptr);
    EXPECT_EQ(loader.GetInterface()->Generation(), 1u);
    EXPECT_STREQ(loader.GetErrorText(), "");
    EXPECT_EQ(Events(), "counted:load counted:create ");
  }
  EXPECT_EQ(Events(), "counted:load counted:create counted:release counted:unload ");
}

TEST_F(ModuleLoader, ASecondCreateInstanceGivesBackTheFirstAndLoadsAfresh) {
  TestLoader loader(TEST_FACTORY_NAME, "libSlcTestCounted.so", IID_ITestComponent,
                    VER_ITestComponent);
  ASSERT_TRUE(loader.CreateInstance());
  ASSERT_TRUE(loader.CreateInstance());
  EXPECT_EQ(Events(),
            "counted:load counted:create counted:release counted:unload counted:load "
            "counted:create ");
  EXPECT_EQ(loader.GetInterface()->Generation(), 1u) << "the library was not loaded afresh";
}

TEST_F(ModuleLoader, AFailureTextStaysThroughALaterSuccess) {
  TestLoader loader(TEST_FACTORY_NAME, "libSlcTestCounted.so", IID_ITestComponent,
                    VER_ITestComponent);
  LoaderEventRefuseNextCreate();
  EXPECT_FALSE(loader.CreateInstance());
  std::string failure = loader.GetErrorText();
  EXPECT_EQ(failure, Gbk("libSlcTestCounted.so 组件创建函数 CreateTestComponent 创建组件失败 ！"));
  EXPECT_TRUE(loader.CreateInstance());
  EXPECT_EQ(std::string(loader.GetErrorText()), failure);
}

TEST_F(ModuleLoader, DestroyingAnUnusedLoaderDoesNothing) {
  {
    TestLoader loader(TEST_FACTORY_NAME, "libSlcTestCounted.so", IID_ITestComponent,
                      VER_ITestComponent);
    EXPECT_EQ(loader.GetInterface(), nullptr);
    EXPECT_STREQ(loader.GetErrorText(), "");
  }
  EXPECT_EQ(Events(), "");
}

TEST_F(ModuleLoader, ATextTooLongForTheBufferEndsAtACharacterBoundary) {
  const struct {
    size_t nameLength;
    size_t textLength;
    const char* lastCharacter;  // GBK
  } cases[] = {
      {250, 255, "\xD4\xD8"},  // 载: the cut falls between characters
      {251, 254, "\xBC\xD3"},  // 加: the first byte of 载 is dropped
  };
  for (const auto& c : cases) {
    std::string name(c.nameLength, 'a');
    TestLoader loader(TEST_FACTORY_NAME, name.c_str(), IID_ITestComponent, VER_ITestComponent);
    EXPECT_FALSE(loader.CreateInstance());
    std::string text = loader.GetErrorText();
    EXPECT_EQ(text.size(), c.textLength);
    EXPECT_EQ(text.substr(text.size() - 2), c.lastCharacter);
    EXPECT_EQ(text.substr(0, c.nameLength + 1), name + " ");
  }
}

TEST_F(ModuleLoader, LooksBesideTheLoaderFirst) {
  // The host library lives in a directory of its own, with a component library that is
  // found nowhere else.
  slc::ModuleHandle host = slc::LoadModule(SLC_LOADER_HOST_PATH);
  ASSERT_NE(host, nullptr) << SLC_LOADER_HOST_PATH << ": error " << slc::LastModuleError();
  using Create = bool (*)(const char*, uint32_t*, char*, size_t);
  auto create = reinterpret_cast<Create>(slc::FindModuleSymbol(host, "LoaderHostCreate"));
  ASSERT_NE(create, nullptr);
  uint32_t generation = 0;
  char text[256];
  EXPECT_TRUE(create("libSlcTestBeside.so", &generation, text, sizeof text)) << text;
  EXPECT_EQ(generation, 1u);
  EXPECT_EQ(Events(), "beside:load beside:create beside:release beside:unload ");
  slc::UnloadModule(host);

  // From here, the same name is not found: it is beside the host library only.
  TestLoader loader(TEST_FACTORY_NAME, "libSlcTestBeside.so", IID_ITestComponent,
                    VER_ITestComponent);
  EXPECT_FALSE(loader.CreateInstance());
}

TEST_F(ModuleLoader, NeverLooksInTheCurrentDirectory) {
  dbtest::TempDirectory directory;
  std::filesystem::path counted =
      std::filesystem::path(slc::OwnModuleDirectory()) / "libSlcTestCounted.so";
  std::filesystem::copy_file(counted, directory.File("libSlcTestOnlyHere.so"));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory.Path());
  bool created;
  std::string text;
  {
    TestLoader loader(TEST_FACTORY_NAME, "libSlcTestOnlyHere.so", IID_ITestComponent,
                      VER_ITestComponent);
    created = loader.CreateInstance();
    text = loader.GetErrorText();
  }
  std::filesystem::current_path(previous);
  EXPECT_FALSE(created);
  EXPECT_EQ(text, Gbk("libSlcTestOnlyHere.so 加载失败，错误代码：126 ！"));
  EXPECT_EQ(Events(), "");
}

TEST_F(ModuleLoader, MakesTheDatabaseComponentFromItsLibrary) {
  dbtest::TempDirectory directory;
  std::string file = directory.File("catalogue.db");
  dbtest::CreateSqliteCatalogue(file);

  CDataBaseHelper helper;
  ASSERT_TRUE(helper.CreateInstance()) << helper.GetErrorText();
  IDataBase* db = helper.GetInterface();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->QueryInterface(IID_IDataBase, VER_IDataBase), static_cast<void*>(db));
  db->SetConnection("", 0, file.c_str(), "", "");
  ASSERT_TRUE(db->Connect());
  db->ClearParameters();
  db->SetProcedure("GSP_GP_LoadTypeInfo");
  db->Execute(true);
  int types = 0;
  for (; !db->IsEndOfRows(); db->NextRow()) ++types;
  EXPECT_EQ(types, 4);
  db->CloseResultSet();
  // An error thrown inside the component's library is caught here, as the load driver
  // will catch it.
  bool caught = false;
  try {
    db->SetProcedure("GSP_GP_LoadNothing");
    db->Execute(true);
  } catch (IADOError* error) {
    caught = std::strstr(error->GetErrorText(), "GSP_GP_LoadNothing") != nullptr;
  }
  EXPECT_TRUE(caught);
  db->Disconnect();
}

}  // namespace
