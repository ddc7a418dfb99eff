// ScriptedDataBase.h: a database component for tests that serves scripted rows.
//
// The scripted component (a libCorvath of its own, built into directories of its own next
// to a copy of the list center) answers every procedure from the script, records every
// call it receives, and can refuse the connection or throw an IADOError (or another
// exception) at the k-th call. The script and the log live in a small library of their own that the
// test program and the scripted component share, so the test sees what the component saw even after
// the list center has unloaded it.

#ifndef SERVERLISTCENTER_TESTS_SCRIPTEDDATABASE_H
#define SERVERLISTCENTER_TESTS_SCRIPTEDDATABASE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(SCRIPTED_CONTROL_BUILD)
#define SCRIPTED_API __declspec(dllexport)
#else
#define SCRIPTED_API __declspec(dllimport)
#endif
#else
#define SCRIPTED_API __attribute__((visibility("default")))
#endif

namespace scripted {

// A column value: a number, a text (given as the component hands it out, GBK) or NULL.
struct Value {
  enum Kind { kNumber, kText, kNull } kind = kNull;
  int64_t number = 0;
  std::string text;

  Value() = default;
  Value(int64_t n) : kind(kNumber), number(n) {}
  Value(const char* t) : kind(kText), text(t) {}
  Value(std::string t) : kind(kText), text(std::move(t)) {}
};

using Row = std::map<std::string, Value>;

struct Script {
  std::map<std::string, std::vector<Row>> results;  // rows of each procedure
  bool refuseConnection = false;
  uint64_t throwAtCall = 0;    // the 1-based call of IDataBase that throws; 0: none
  bool throwsForeign = false;  // that call throws std::runtime_error, not an IADOError
  std::string errorText = "scripted database failure";
  // With withStatus, the component grants IDataBaseStatus and answers these texts;
  // without it, it is a component that cannot say why a connection was refused.
  bool withStatus = false;
  std::string connectFailure;
  std::string connectNotice;
};

struct Log {
  // Every IDataBase call, e.g. "Execute GSP_GP_LoadKindInfo", "ReadWord KindID",
  // "ReadText KindName 32" (with the buffer's size).
  std::vector<std::string> calls;
  std::string address, textA, textB, textC;
  uint32_t port = 0;
  int created = 0;                     // components the factory made
  int released = 0;                    // components released
  int loads = 0;                       // times the library was loaded
  int unloads = 0;                     // times the library was unloaded
  std::vector<std::string> lifecycle;  // "create", "release", "load", "unload" in order
};

// The shared script and log. Reset() empties both.
SCRIPTED_API Script& CurrentScript();
SCRIPTED_API Log& CurrentLog();
SCRIPTED_API void Reset();

}  // namespace scripted

#endif  // SERVERLISTCENTER_TESTS_SCRIPTEDDATABASE_H
