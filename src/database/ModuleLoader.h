// ModuleLoader.h: the module loader, which owns one component created from its library.
//
// A component of the platform lives in its own dynamic library and is made by a factory
// that the library exports (the form of ComponentFactory). CTempldateHelper loads the
// library, finds the factory by name, asks it for one interface at one version and keeps
// the interface pointer. It owns both: one reference to the component, given back with
// Release, and one load of the library, given back by unloading it; the component is
// always released before its library is unloaded. The owner uses the component through
// GetInterface and never releases it itself.
//
// Finding the library: a plain file name is looked for first in the directory of the
// library (or program) that holds this code, then through the system's own search for
// libraries. The current directory is never searched on purpose.
//
// Failures are reported by a false result and a one-line GBK text in the loader's own
// 256-byte buffer, which stays until the next failure or the loader's end; nothing is
// thrown out of CreateInstance and nothing is traced. Beside that fixed-form text the
// loader keeps a fuller account of the same failure for its owner to pass on (where the
// library was looked for, the system's own reason, what the factory refused).

#ifndef SERVERLISTCENTER_DATABASE_MODULELOADER_H
#define SERVERLISTCENTER_DATABASE_MODULELOADER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "ComponentModel.h"
#include "IDataBase.h"
#include "platform/Platform.h"

namespace slc {

// Loads the library named fileName by the search rule above. On success, where names
// the library that was loaded: its path, or its name and "through the system's library
// search". Null on failure, with LastModuleError telling why and failure saying, in one
// line that begins with description ("the database component"), what was looked for
// where, and the system's reason.
ModuleHandle LoadComponentModule(const char* fileName, const char* description, std::string& where,
                                 std::string& failure);

// A version value as its three fields: "1.1.1".
std::string VersionText(uint32_t version);

// Shortens text, when a message was cut to fit its buffer, so that it does not end in
// the first byte of a double-byte GBK character.
void EndAtGbkCharacter(char* text);

// The loader's four failure texts: the module file name, the factory name and the
// system's error code. Each fits the buffer with the names used here.
// "%s 加载失败，错误代码：%ld ！"
inline constexpr const char kModuleLoadFailed[] =
    "%s \xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xAC\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xA3\xBA"
    "%ld \xA3\xA1";
// "%s 组件创建函数 %s 不存在，错误代码：%ld ！"
inline constexpr const char kFactoryMissing[] =
    "%s \xD7\xE9\xBC\xFE\xB4\xB4\xBD\xA8\xBA\xAF\xCA\xFD %s "
    "\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xAC\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xA3\xBA%ld \xA3\xA1";
// "%s 组件创建函数 %s 创建组件失败 ！"
inline constexpr const char kFactoryFailed[] =
    "%s \xD7\xE9\xBC\xFE\xB4\xB4\xBD\xA8\xBA\xAF\xCA\xFD %s "
    "\xB4\xB4\xBD\xA8\xD7\xE9\xBC\xFE\xCA\xA7\xB0\xDC \xA3\xA1";
// "%s 组件创建函数 %s 发生了异常错误 ！"
inline constexpr const char kFactoryThrew[] =
    "%s \xD7\xE9\xBC\xFE\xB4\xB4\xBD\xA8\xBA\xAF\xCA\xFD %s "
    "\xB7\xA2\xC9\xFA\xC1\xCB\xD2\xEC\xB3\xA3\xB4\xED\xCE\xF3 \xA3\xA1";

}  // namespace slc

// The name, misspelt as it is, is the platform's own for this loader: it stays so that
// whoever knows the platform finds the loader under it.
template <class Interface>
class CTempldateHelper {
 public:
  // Stores the names, the identifier and the version; loads nothing. The texts and the
  // identifier are borrowed and must outlive the loader. moduleFileName is the plain
  // file name of the library; description names the component in GetFailureDetail.
  CTempldateHelper(const char* factoryName, const char* moduleFileName, const GUID& interfaceId,
                   uint32_t interfaceVersion, const char* description = "the component library")
      : factoryName_(factoryName),
        moduleFileName_(moduleFileName),
        interfaceId_(&interfaceId),
        interfaceVersion_(interfaceVersion),
        description_(description) {
    errorText_[0] = '\0';
    detail_[0] = '\0';
  }

  // Releases the component, then unloads its library; does nothing when neither is held.
  virtual ~CTempldateHelper() { GiveBack(); }

  CTempldateHelper(const CTempldateHelper&) = delete;
  CTempldateHelper& operator=(const CTempldateHelper&) = delete;

  // Gives back what an earlier call obtained (component first), loads the library, finds
  // the factory and creates the component. True when GetInterface is set. On false the
  // error text says which step failed; a library that was loaded stays loaded until the
  // next call or the loader's end.
  bool CreateInstance() {
    GiveBack();
    try {
      std::string where = moduleFileName_;
      std::string failure;
      moduleHandle_ = slc::LoadComponentModule(moduleFileName_, description_, where, failure);
      if (moduleHandle_ == nullptr) {
        Report(slc::kModuleLoadFailed, moduleFileName_, static_cast<long>(slc::LastModuleError()));
        KeepDetail(failure);
        return false;
      }
      void* symbol = slc::FindModuleSymbol(moduleHandle_, factoryName_);
      if (symbol == nullptr) {
        Report(slc::kFactoryMissing, moduleFileName_, factoryName_,
               static_cast<long>(slc::LastModuleError()));
        KeepDetail(std::string(description_) + " " + where + " exports no factory " + factoryName_ +
                   " (" + slc::LastModuleErrorText() + ")");
        return false;
      }
      ComponentFactory factory = reinterpret_cast<ComponentFactory>(symbol);
      interface_ = static_cast<Interface*>(factory(*interfaceId_, interfaceVersion_));
      if (interface_ == nullptr) {
        Report(slc::kFactoryFailed, moduleFileName_, factoryName_);
        KeepDetail(std::string("the factory ") + factoryName_ + " of " + where +
                   " refused the interface at version " + slc::VersionText(interfaceVersion_) +
                   ": " + description_ + " is of another version than the list center");
        return false;
      }
      return true;
    } catch (...) {
      Report(slc::kFactoryThrew, moduleFileName_, factoryName_);
      // Formatted without allocating: the failure may be memory itself.
      std::snprintf(detail_, sizeof detail_, "the factory %s of %s %s failed with an exception",
                    factoryName_, description_, moduleFileName_);
      return false;
    }
  }

  // The component, or null before a successful CreateInstance. Owned by the loader.
  Interface* GetInterface() const { return interface_; }

  // The text of the last failure; empty when none happened.
  const char* GetErrorText() const { return errorText_; }

  // The fuller account of the last failure, in one line: the library that was looked for
  // and where, with the system's reason, or the factory and what it refused or that it
  // threw. Like the error text it stays until the next failure; empty when none happened.
  const char* GetFailureDetail() const { return detail_; }

 private:
  void GiveBack() {
    if (interface_ != nullptr) {
      interface_->Release();
      interface_ = nullptr;
    }
    if (moduleHandle_ != nullptr) {
      slc::UnloadModule(moduleHandle_);
      moduleHandle_ = nullptr;
    }
  }

  void KeepDetail(const std::string& text) {
    slc::CopyText(detail_, text.c_str(), sizeof detail_);
    if (text.size() >= sizeof detail_) slc::EndAtGbkCharacter(detail_);
  }

  template <class... Args>
  void Report(const char* format, Args... args) {
    int length = std::snprintf(errorText_, sizeof errorText_, format, args...);
    if (length >= static_cast<int>(sizeof errorText_)) slc::EndAtGbkCharacter(errorText_);
  }

  const char* factoryName_;                   // the factory's exported name
  const char* moduleFileName_;                // the library's plain file name
  slc::ModuleHandle moduleHandle_ = nullptr;  // one load of the library, or null
  const GUID* interfaceId_;                   // the interface asked of the factory
  uint32_t interfaceVersion_;                 // the version asked of the factory
  Interface* interface_ = nullptr;            // the component, or null; released before unloading
  char errorText_[256];                       // the last failure, NUL-terminated GBK
  const char* description_;                   // names the component in detail_
  char detail_[1024];                         // the last failure in full, NUL-terminated
};

// The module loader of the database component: CreateDataBase from libCorvath.so.MAJOR,
// the name the library is installed and loaded by (its SONAME; Corvath.dll on Windows),
// asked for IDataBase at VER_IDataBase.
class CDataBaseHelper : public CTempldateHelper<IDataBase> {
 public:
#if defined(_WIN32)
  static constexpr const char* kModuleFileName = "Corvath.dll";
#else
  static constexpr const char* kModuleFileName = "libCorvath.so." SLC_SOVERSION;
#endif

  CDataBaseHelper()
      : CTempldateHelper<IDataBase>(DATABASE_FACTORY_NAME, kModuleFileName, IID_IDataBase,
                                    VER_IDataBase, "the database component") {}
};

#endif  // SERVERLISTCENTER_DATABASE_MODULELOADER_H
