// The scripted database component: IDataBase over the rows of the shared script.

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "IDataBase.h"
#include "ScriptedDataBase.h"
#include "platform/Platform.h"

namespace {

// Thrown by pointer while it lives inside the database object as error_. Release therefore frees
// nothing, and the text lasts only until the next Fail or the deletion of the database.
class ScriptedError final : public IADOError {
 public:
  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID&, uint32_t) override { return nullptr; }
  const char* GetErrorText() override { return text.c_str(); }
  std::string text;
};

class ScriptedDataBase final : public IDataBase, public IDataBaseStatus {
 public:
  bool IsValid() override { return true; }
  // The object deletes itself, so neither it nor an error pointer it threw may be used afterwards.
  // The log entries are kept outside the object.
  bool Release() override {
    scripted::CurrentLog().released++;
    scripted::CurrentLog().lifecycle.push_back("release");
    delete this;
    return true;
  }
  // Each pointer is converted to the wanted base before it becomes void*, because the two bases
  // lie at different addresses in the object. Without withStatus in the script, a request for the
  // status interface gets nullptr, as from a component that lacks it.
  void* QueryInterface(const GUID& id, uint32_t version) override {
    IDataBase* database = this;
    if (IsInterfaceGranted(id, version, IID_IDataBase, VER_IDataBase)) return database;
    if (IsInterfaceGranted(id, version, IID_IUnknownEx, VER_IUnknownEx))
      return static_cast<IUnknownEx*>(database);
    if (scripted::CurrentScript().withStatus &&
        IsInterfaceGranted(id, version, IID_IDataBaseStatus, VER_IDataBaseStatus))
      return static_cast<IDataBaseStatus*>(this);
    return nullptr;
  }
  // The pointer leads into the script's own string, so it holds only until the script is changed
  // or reset. Neither status getter goes through Call, so they do not shift the count that
  // throwAtCall is compared with.
  const char* GetConnectFailure() override {
    return scripted::CurrentScript().connectFailure.c_str();
  }
  const char* GetConnectNotice() override {
    return scripted::CurrentScript().connectNotice.c_str();
  }

  bool Connect() override {
    Call("Connect");
    return !scripted::CurrentScript().refuseConnection;
  }
  bool CloseResultSet() override {
    Call("CloseResultSet");
    rows_ = nullptr;
    return true;
  }
  bool Disconnect() override {
    Call("Disconnect");
    return true;
  }
  bool SetConnection(const char* address, uint32_t port, const char* textA, const char* textB,
                     const char* textC) override {
    Call("SetConnection");
    scripted::Log& log = scripted::CurrentLog();
    log.address = address;
    log.port = port;
    log.textA = textA;
    log.textB = textB;
    log.textC = textC;
    return true;
  }
  bool NextRow() override {
    Call("NextRow");
    if (rows_ != nullptr && row_ < rows_->size()) ++row_;
    return true;
  }
  bool IsEndOfRows() override {
    Call("IsEndOfRows");
    return rows_ == nullptr || row_ >= rows_->size();
  }
  bool ReadText(const char* column, char* buffer, uint32_t size) override {
    Call(std::string("ReadText ") + column + " " + std::to_string(size));
    const scripted::Value* value = Find(column);
    std::string text = value == nullptr ? std::string() : value->text;
    // The size includes the NUL: a buffer of 8 takes at most 7 characters, and longer text is cut
    // without an error.
    if (text.size() > size - 1) text.resize(size - 1);
    // Only the text and its NUL are written: the rest of the buffer keeps what it held.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
  }
  bool ReadLong(const char* column, uint32_t& value) override {
    value =
        static_cast<uint32_t>(ReadNumber("ReadLong", column, std::numeric_limits<uint32_t>::max()));
    return true;
  }
  bool ReadWord(const char* column, uint16_t& value) override {
    value =
        static_cast<uint16_t>(ReadNumber("ReadWord", column, std::numeric_limits<uint16_t>::max()));
    return true;
  }
  bool ReadByte(const char* column, uint8_t& value) override {
    value =
        static_cast<uint8_t>(ReadNumber("ReadByte", column, std::numeric_limits<uint8_t>::max()));
    return true;
  }
  bool SetProcedure(const char* name) override {
    Call(std::string("SetProcedure ") + name);
    procedure_ = name;
    return true;
  }
  bool ClearParameters() override {
    Call("ClearParameters");
    return true;
  }
  // A procedure missing from the script fails even when no rows are wanted. One that is present
  // with an empty list succeeds and is at its end at once.
  bool Execute(bool returnsRows) override {
    Call("Execute " + procedure_);
    auto& results = scripted::CurrentScript().results;
    auto found = results.find(procedure_);
    if (found == results.end()) Fail("no such procedure " + procedure_);
    rows_ = returnsRows ? &found->second : nullptr;
    row_ = 0;
    return true;
  }

 private:
  // Records the call and throws when the script says this call fails.
  void Call(const std::string& what) {
    scripted::Log& log = scripted::CurrentLog();
    log.calls.push_back(what);
    const scripted::Script& script = scripted::CurrentScript();
    // The call is already in the log here, so the count starts at 1: throwAtCall 3 makes the third
    // logged call throw, and 0 matches none. With throwsForeign the exception is not an IADOError
    // pointer, which tests a host's other handlers.
    if (log.calls.size() == script.throwAtCall) {
      if (script.throwsForeign) throw std::runtime_error(script.errorText);
      Fail(script.errorText);
    }
  }
  [[noreturn]] void Fail(const std::string& text) {
    error_.text = text;
    throw static_cast<IADOError*>(&error_);
  }
  // Gives nullptr both for a null value and when there is no current row, which the readers turn
  // into empty text or 0. A column absent from the row is a failure instead.
  const scripted::Value* Find(const char* column) {
    if (rows_ == nullptr || row_ >= rows_->size()) return nullptr;
    const scripted::Row& row = (*rows_)[row_];
    auto found = row.find(column);
    if (found == row.end()) Fail(std::string("no column ") + column + " in " + procedure_);
    return found->second.kind == scripted::Value::kNull ? nullptr : &found->second;
  }
  int64_t ReadNumber(const char* reader, const char* column, int64_t largest) {
    Call(std::string(reader) + " " + column);
    const scripted::Value* value = Find(column);
    if (value == nullptr) return 0;
    // For ReadWord the largest is 65535, so 65535 passes and 70000 fails, as do negative numbers
    // and text values. This check is what keeps the callers' narrowing casts from losing bits.
    if (value->kind != scripted::Value::kNumber || value->number < 0 || value->number > largest) {
      Fail(std::string("value out of range in ") + column);
    }
    return value->number;
  }

  std::string procedure_;
  // Points into the script's results, so the script must not be replaced while rows are read. It
  // is null before Execute, after CloseResultSet and after an Execute that returns no rows.
  const std::vector<scripted::Row>* rows_ = nullptr;
  size_t row_ = 0;
  ScriptedError error_;
};

// Records when the list center loads and unloads this library.
struct LibraryLifetime {
  LibraryLifetime() {
    scripted::CurrentLog().loads++;
    scripted::CurrentLog().lifecycle.push_back("load");
  }
  ~LibraryLifetime() {
    scripted::CurrentLog().unloads++;
    scripted::CurrentLog().lifecycle.push_back("unload");
  }
} lifetime;

}  // namespace

extern "C" SLC_EXPORT void* CreateDataBase(const GUID& id, uint32_t version) {
  ScriptedDataBase* database = new ScriptedDataBase();
  void* granted = database->QueryInterface(id, version);
  if (granted == nullptr) {
    // Deleted directly and not through Release, so a refused request leaves neither a "create" nor
    // a "release" in the log.
    delete database;
    return nullptr;
  }
  scripted::CurrentLog().created++;
  scripted::CurrentLog().lifecycle.push_back("create");
  return granted;
}
