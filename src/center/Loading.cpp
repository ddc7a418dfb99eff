// LoadServerList: refills the catalogue from the database. The database component lives
// for this one call; it is released, and then its library unloaded, on every way out.

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "database/Loaders.h"
#include "database/ModuleLoader.h"
#include "center/ServerListCenter.h"

namespace {

constexpr uint32_t kDatabaseErrorLevel = 2;

#if defined(_WIN32)
// Reports a failure of the load that is not the database's, at the database error's
// level: "LoadServerList failed: " and what the failure says of itself.
void TraceLoadFailure(CServerListCenter& center, const char* what) {
  char line[256];
  std::snprintf(line, sizeof line, "LoadServerList failed: %s",
                what != nullptr ? what : "an exception of unknown type");
  center.TraceText(line, kDatabaseErrorLevel);
}
#endif

// The load's index of stations, made before anything is emptied so that a load without
// room for it leaves the catalogue as it was. Throws std::bad_alloc then, or, on Windows
// (see LoadServerList), traces the failure and answers null.
std::unique_ptr<slc::StationIndex> MakeStationIndex(CServerListCenter& center) {
#if defined(_WIN32)
  try {
    return std::make_unique<slc::StationIndex>();
  } catch (const std::exception& failure) {
    TraceLoadFailure(center, failure.what());
    return nullptr;
  }
#else
  (void)center;
  return std::make_unique<slc::StationIndex>();
#endif
}

// A connection text as the database component receives it: at most 31 bytes of the
// field, so a field that holds no NUL is never read past its end.
struct ConnectionText {
  explicit ConnectionText(const char (&field)[32]) { slc::CopyText(text, field, sizeof text); }
  char text[32];
};

}  // namespace

bool CServerListCenter::LoadServerList(const tagDataBaseInfo* databaseInfo) {
  if (databaseInfo == nullptr) return false;
  const std::unique_ptr<slc::StationIndex> stations = MakeStationIndex(*this);
  if (stations == nullptr) return false;
  ResetServerList();

  CDataBaseHelper databaseHelper;
  if (!databaseHelper.CreateInstance()) return false;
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
    if (!database.Connect()) return false;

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
    TraceText(error->GetErrorText(), kDatabaseErrorLevel);
    return false;
  }
#if defined(_WIN32)
  // A Windows host may be built by another compiler family, which cannot catch this
  // library's exceptions and would end: any other failure ends the load here instead.
  // It is handled while the component's library is still loaded, since the exception
  // object may be of that library's making.
  catch (const std::exception& failure) {
    TraceLoadFailure(*this, failure.what());
    return false;
  } catch (...) {
    TraceLoadFailure(*this, nullptr);
    return false;
  }
#endif
}
