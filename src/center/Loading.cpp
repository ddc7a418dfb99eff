// LoadServerList: refills the catalogue from the database. The database component lives
// for this one call; it is released, and then its library unloaded, on every way out.
// Whatever ends a load early is also kept as the center's last load failure
// (ILoadStatus), in the words the host would otherwise not see.

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "database/Loaders.h"
#include "database/ModuleLoader.h"
#include "center/ServerListCenter.h"

namespace {

// The reason for a refused connection when the database component gives none.
constexpr const char kConnectionRefused[] = "the connection was refused";

// A failure of the load that is not the database's: "LoadServerList failed: " and what
// the failure says of itself. It is kept as the load's failure and, on Windows, where it
// ends the load with false instead of passing on (see LoadServerList), also traced at
// the database error's level.
void KeepLoadFailure(CServerListCenter& center, const char* what) {
  char line[256];
  std::snprintf(line, sizeof line, "LoadServerList failed: %s",
                what != nullptr ? what : "an exception of unknown type");
  center.SetLoadFailure(line);
#if defined(_WIN32)
  center.TraceText(line, TRACE_LEVEL_DATABASE);
#endif
}

// The load's index of stations, made before anything is emptied so that a load without
// room for it leaves the catalogue as it was. Throws std::bad_alloc then, or, on Windows,
// answers null.
std::unique_ptr<slc::StationIndex> MakeStationIndex(CServerListCenter& center) {
  try {
    return std::make_unique<slc::StationIndex>();
  } catch (const std::exception& failure) {
    KeepLoadFailure(center, failure.what());
#if defined(_WIN32)
    return nullptr;
#else
    throw;
#endif
  }
}

// The database component's second interface, or null when it has none.
IDataBaseStatus* StatusOf(IDataBase& database) {
  return static_cast<IDataBaseStatus*>(
      database.QueryInterface(IID_IDataBaseStatus, VER_IDataBaseStatus));
}

// A text of the component's status that says something, or null.
const char* Said(const char* text) { return text != nullptr && *text != '\0' ? text : nullptr; }

// A connection text as the database component receives it: at most 31 bytes of the
// field, so a field that holds no NUL is never read past its end.
struct ConnectionText {
  explicit ConnectionText(const char (&field)[32]) { slc::CopyText(text, field, sizeof text); }
  char text[32];
};

}  // namespace

bool CServerListCenter::LoadServerList(const tagDataBaseInfo* databaseInfo) {
  SetLoadFailure(nullptr);
  if (databaseInfo == nullptr) {
    SetLoadFailure("LoadServerList was given no connection parameters (a null tagDataBaseInfo)");
    return false;
  }
  const std::unique_ptr<slc::StationIndex> stations = MakeStationIndex(*this);
  if (stations == nullptr) return false;
  ResetServerList();

  CDataBaseHelper databaseHelper;
  if (!databaseHelper.CreateInstance()) {
    SetLoadFailure(databaseHelper.GetFailureDetail());
    return false;
  }
  IDataBase& database = *databaseHelper.GetInterface();

  try {
    // The address is held in network order: its lowest byte is the first number.
    uint8_t address[4];
    std::memcpy(address, &databaseInfo->DataBaseAddr, sizeof address);
    char addressText[16] = {};
    std::snprintf(addressText, sizeof addressText, "%u.%u.%u.%u", unsigned(address[0]),
                  unsigned(address[1]), unsigned(address[2]), unsigned(address[3]));
    const ConnectionText text3(databaseInfo->ConnectText3);
    const ConnectionText text1(databaseInfo->ConnectText1);
    const ConnectionText text2(databaseInfo->ConnectText2);
    database.SetConnection(addressText, databaseInfo->DataBasePort, text3.text, text1.text,
                           text2.text);
    IDataBaseStatus* status = StatusOf(database);
    if (!database.Connect()) {
      const char* reason = status != nullptr ? Said(status->GetConnectFailure()) : nullptr;
      SetLoadFailure(reason != nullptr ? reason : kConnectionRefused);
      return false;
    }
    // A setting the component could not take is the host's to know, though the load goes
    // on: the database side's line, as an error would be.
    if (const char* notice = status != nullptr ? Said(status->GetConnectNotice()) : nullptr) {
      TraceText(notice, TRACE_LEVEL_DATABASE);
    }

    slc::LoadGameTypes(*this, database);
    slc::LoadGameKinds(*this, database);
    slc::LoadGameStations(*this, database);
    slc::LoadUserBuyRooms(*this, database);
    AddServersOnlineToKinds();
    slc::LoadRegion(*this, database, regionVersion_);
    slc::LoadRegionTypeInfo(*this, database);
    slc::LoadRegionKindInfo(*this, database);
    slc::LoadRegionStationInfo(*this, database, *stations);
    PlaceServersInRegions();
    slc::LoadLobbys(*this, database, lobbysVersion_, lobbys_);

    database.Disconnect();
    return true;
  } catch (IADOError* error) {
    // The error belongs to the component, which is released only after this is read.
    const char* text = error->GetErrorText();
    TraceText(text, TRACE_LEVEL_DATABASE);
    SetLoadFailure(text);
    return false;
  }
  // Any other failure is handled while the component's library is still loaded, since
  // the exception object may be of that library's making. A Windows host may be built by
  // another compiler family, which cannot catch this library's exceptions and would end:
  // there the failure ends the load here. Elsewhere it passes on to the host.
  catch (const std::exception& failure) {
    KeepLoadFailure(*this, failure.what());
#if defined(_WIN32)
    return false;
#else
    throw;
#endif
  } catch (...) {
    KeepLoadFailure(*this, nullptr);
#if defined(_WIN32)
    return false;
#else
    throw;
#endif
  }
}
