#include "serverlist/Check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "host/Catalogue.h"
#include "host/DatabaseComponent.h"
#include "host/GbkText.h"
#include "host/ToolError.h"

namespace serverlist {

namespace {

enum class Width { kWord, kLong, kByte, kText };

struct Column {
  const char* name;
  Width width;
  uint32_t size;  // of the record's field, for texts
  bool key;
};

// The procedures in the order of a load, with the columns the loaders read and the
// columns that make a row's key.
enum class Rows {
  kTypes,
  kKinds,
  kStations,
  kRooms,
  kRegionVersion,
  kRegions,
  kRegionTypes,
  kRegionKinds,
  kRegionStations,
  kLobbysVersion,
  kLobbys
};

struct Procedure {
  Rows rows;
  const char* name;
  std::vector<Column> columns;
};

const std::vector<Procedure>& Procedures() {
  static const std::vector<Procedure> procedures = {
      {Rows::kTypes,
       "GSP_GP_LoadTypeInfo",
       {{"TypeID", Width::kWord, 0, true},
        {"SortID", Width::kWord, 0, false},
        {"TypeName", Width::kText, sizeof tagGameType::TypeName, false}}},
      {Rows::kKinds,
       "GSP_GP_LoadKindInfo",
       {{"TypeID", Width::kWord, 0, false},
        {"KindID", Width::kWord, 0, true},
        {"SortID", Width::kWord, 0, false},
        {"MaxVersion", Width::kLong, 0, false},
        {"KindName", Width::kText, sizeof tagGameKind::KindName, false},
        {"ProcessName", Width::kText, sizeof tagGameKind::ProcessName, false}}},
      {Rows::kStations,
       "GSP_GP_LoadStationInfo",
       {{"SortID", Width::kWord, 0, false},
        {"KindID", Width::kWord, 0, true},
        {"JoinID", Width::kWord, 0, false},
        {"StationID", Width::kWord, 0, true},
        {"StationName", Width::kText, sizeof tagGameStation::StationName, false}}},
      {Rows::kRooms,
       "GSP_GP_LoadUserBuyRoom",
       {{"KindID", Width::kWord, 0, true},
        {"RoomID", Width::kWord, 0, true},
        {"UserID", Width::kLong, 0, false},
        {"Overdue", Width::kLong, 0, false},
        {"Accounts", Width::kText, sizeof tagUserBuyRoom::Accounts, false}}},
      {Rows::kRegionVersion, "GSP_GP_LoadRegionVersion", {{"Version", Width::kLong, 0, false}}},
      {Rows::kRegions,
       "GSP_GP_LoadRegion",
       {{"RegionID", Width::kWord, 0, true},
        {"TestVersion", Width::kByte, 0, false},
        {"LobbysID", Width::kLong, 0, false},
        {"RegionName", Width::kText, sizeof tagRegion::RegionName, false}}},
      {Rows::kRegionTypes,
       "GSP_GP_LoadRegionTypeInfo",
       {{"RegionID", Width::kWord, 0, true},
        {"TypeID", Width::kWord, 0, true},
        {"SortID", Width::kWord, 0, false}}},
      {Rows::kRegionKinds,
       "GSP_GP_LoadRegionKindInfo",
       {{"RegionID", Width::kWord, 0, true},
        {"TypeID", Width::kWord, 0, false},
        {"KindID", Width::kWord, 0, true},
        {"SortID", Width::kWord, 0, false}}},
      {Rows::kRegionStations,
       "GSP_GP_LoadRegionStationInfo",
       {{"RegionID", Width::kWord, 0, true},
        {"StationID", Width::kWord, 0, true},
        {"SortID", Width::kWord, 0, false}}},
      {Rows::kLobbysVersion, "GSP_GP_LoadLobbysVersion", {{"Version", Width::kLong, 0, false}}},
      {Rows::kLobbys,
       "GSP_GP_LoadLobbys",
       {{"LobbysID", Width::kLong, 0, true},
        {"Addr", Width::kText, sizeof tagLobbys::Addr, false},
        {"Port", Width::kWord, 0, false},
        {"Name", Width::kText, sizeof tagLobbys::Name, false},
        {"TestVersion", Width::kByte, 0, false}}},
  };
  return procedures;
}

// One column of one row as the load reads it, and as it is in the database.
struct Value {
  bool null = false;
  uint32_t number = 0;
  std::string text;  // GBK, cut to the field as the load reads it
  std::string full;  // GBK, before the cut
};

// "KindID" -> "kindId": the JSON name of a column.
std::string JsonName(const std::string& column) {
  std::string name = column;
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "ID") == 0)
    name.replace(name.size() - 2, 2, "Id");
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

std::string Quoted(const std::string& gbk) {
  return "'" + Escaped(GbkToUtf8(gbk.data(), gbk.size())) + "'";
}

class Checker {
 public:
  Checker(IServerListCenter& center, IDataBase& database)
      : view_(TakeCatalogue(center)), database_(database) {
    for (const RegionView& region : view_.regions) regions_.insert(region.region.RegionID);
    for (const tagGameType& type : view_.types) types_.insert(type.TypeID);
    for (const tagGameKind& kind : view_.kinds) kinds_.insert(kind.KindID);
    for (const tagGameStation& station : view_.stations) stations_.insert(station.StationID);
  }

  CheckReport Run() {
    for (const Procedure& procedure : Procedures()) ReadProcedure(procedure);
    CheckTotals();
    report_.procedures = Procedures().size();
    return std::move(report_);
  }

 private:
  void ReadProcedure(const Procedure& procedure) {
    database_.ClearParameters();
    database_.SetProcedure(procedure.name);
    database_.Execute(true);
    bool version = procedure.rows == Rows::kRegionVersion || procedure.rows == Rows::kLobbysVersion;
    if (version && database_.IsEndOfRows()) {
      Add(procedure, 0, {}, "", false, "emptyVersion", "returned no row: the version reads as 0");
    }
    uint32_t row = 0;
    std::map<std::vector<uint32_t>, uint32_t> firstRow;
    while (!database_.IsEndOfRows()) {
      ++row;
      std::vector<Value> values = ReadRow(procedure);
      database_.NextRow();
      if (!version) CheckRow(procedure, row, values, firstRow);
    }
    database_.CloseResultSet();
    report_.rows += row;
  }

  std::vector<Value> ReadRow(const Procedure& procedure) {
    std::vector<Value> values;
    char full[1024];
    for (const Column& column : procedure.columns) {
      Value value;
      database_.ReadText(column.name, full, sizeof full);
      value.full = full;
      if (column.width == Width::kText) {
        std::vector<char> field(column.size);
        database_.ReadText(column.name, field.data(), column.size);
        value.text = field.data();
      } else {
        value.null = value.full.empty();
        if (column.width == Width::kLong) {
          database_.ReadLong(column.name, value.number);
        } else if (column.width == Width::kWord) {
          uint16_t word = 0;
          database_.ReadWord(column.name, word);
          value.number = word;
        } else {
          uint8_t byte = 0;
          database_.ReadByte(column.name, byte);
          value.number = byte;
        }
      }
      values.push_back(std::move(value));
    }
    return values;
  }

  const Value& Of(const Procedure& procedure, const std::vector<Value>& values,
                  const char* column) {
    for (size_t i = 0; i < procedure.columns.size(); ++i) {
      if (std::strcmp(procedure.columns[i].name, column) == 0) return values[i];
    }
    throw ToolError(std::string("the check reads no column ") + column);
  }

  void CheckRow(const Procedure& procedure, uint32_t row, const std::vector<Value>& values,
                std::map<std::vector<uint32_t>, uint32_t>& firstRow) {
    nlohmann::ordered_json key = nlohmann::ordered_json::object();
    std::vector<uint32_t> keyValues;
    std::string keyText;
    for (size_t i = 0; i < procedure.columns.size(); ++i) {
      const Column& column = procedure.columns[i];
      if (!column.key) continue;
      key[JsonName(column.name)] = values[i].number;
      keyValues.push_back(values[i].number);
      keyText += (keyText.empty() ? "" : ", ") + std::string(column.name) + " " +
                 std::to_string(values[i].number);
    }
    for (size_t i = 0; i < procedure.columns.size(); ++i) {
      const Column& column = procedure.columns[i];
      if (column.key && values[i].null) {
        Add(procedure, row, key, keyText, false, "nullKey",
            std::string(column.name) + " is NULL and reads as 0");
      }
    }
    if (!Listed(procedure, row, values, key, keyText)) return;
    auto first = firstRow.emplace(keyValues, row);
    if (!first.second) {
      Add(procedure, row, key, keyText, true, "duplicateKey",
          "row " + std::to_string(first.first->second) + " has " + keyText +
              " already; the first row is kept");
      return;
    }
    for (size_t i = 0; i < procedure.columns.size(); ++i) {
      const Column& column = procedure.columns[i];
      if (column.width != Width::kText) continue;
      const Value& value = values[i];
      if (value.text.size() < value.full.size()) {
        Add(procedure, row, key, keyText, false, "textCut",
            std::string(column.name) + " is cut to its " + std::to_string(column.size) +
                "-byte field: " + Quoted(value.full) + " reads as " + Quoted(value.text));
      } else if (value.text.find('?') != std::string::npos) {
        Add(procedure, row, key, keyText, false, "questionMark",
            std::string(column.name) + " reads as " + Quoted(value.text) +
                ": the component writes '?' for each character GBK cannot hold");
      }
    }
  }

  // False, with the finding, for a region row that the load drops because its region,
  // kind or station is not listed; a region type row is kept without a name.
  bool Listed(const Procedure& procedure, uint32_t row, const std::vector<Value>& values,
              const nlohmann::ordered_json& key, const std::string& keyText) {
    bool regional = procedure.rows == Rows::kRegionTypes || procedure.rows == Rows::kRegionKinds ||
                    procedure.rows == Rows::kRegionStations;
    if (!regional) return true;
    uint32_t region = Of(procedure, values, "RegionID").number;
    if (regions_.count(region) == 0) {
      Add(procedure, row, key, keyText, true, "regionNotListed",
          "region " + std::to_string(region) +
              " is not loaded (GSP_GP_LoadRegion returned none), "
              "so the row is dropped");
      return false;
    }
    // The entry of the center's lists that the row names, and what the load does when
    // the center lists none: kinds and stations are skipped, types kept without a name.
    const struct {
      Rows rows;
      const char* column;
      const std::set<uint32_t>& listed;
      const char* what;
      bool dropped;
      const char* reason;
      const char* effect;
    } needs[] = {
        {Rows::kRegionKinds, "KindID", kinds_, "kind", true, "kindNotListed", "cannot list it"},
        {Rows::kRegionStations, "StationID", stations_, "station", true, "stationNotListed",
         "cannot list it"},
        {Rows::kRegionTypes, "TypeID", types_, "type", false, "typeNotListed",
         "lists it without a name"},
    };
    for (const auto& need : needs) {
      if (need.rows != procedure.rows) continue;
      uint32_t id = Of(procedure, values, need.column).number;
      if (need.listed.count(id) != 0) continue;
      Add(procedure, row, key, keyText, need.dropped, need.reason,
          std::string(need.what) + " " + std::to_string(id) + " is not among the center's " +
              need.what + "s, so region " + std::to_string(region) + " " + need.effect);
      return !need.dropped;
    }
    return true;
  }

  // A kind's total is a 32-bit sum of its servers' counts: past 2^32 it wraps.
  void CheckTotals() {
    std::map<uint16_t, uint64_t> sums;
    for (const tagGameServerItem& server : view_.servers) {
      sums[server.GameServer.KindID] += server.GameServer.OnlineCount;
    }
    for (const tagGameKind& kind : view_.kinds) {
      uint64_t sum = sums[kind.KindID];
      if (sum <= std::numeric_limits<uint32_t>::max()) continue;
      Finding finding;
      finding.procedure = "GSP_GP_LoadKindInfo";
      finding.key = {{"kindId", kind.KindID}};
      finding.keyText = "KindID " + std::to_string(kind.KindID);
      finding.reason = "onlineTotalWrapped";
      finding.message = "the servers of kind " + std::to_string(kind.KindID) + " hold " +
                        std::to_string(sum) + " users, but its total wraps at 2^32 and shows " +
                        std::to_string(kind.OnlineCount);
      report_.findings.push_back(std::move(finding));
    }
  }

  void Add(const Procedure& procedure, uint32_t row, const nlohmann::ordered_json& key,
           const std::string& keyText, bool dropped, const char* reason,
           const std::string& message) {
    Finding finding;
    finding.procedure = procedure.name;
    finding.row = row;
    finding.key = key.is_null() ? nlohmann::ordered_json::object() : key;
    finding.keyText = keyText;
    finding.dropped = dropped;
    finding.reason = reason;
    finding.message = message;
    report_.findings.push_back(std::move(finding));
  }

  CatalogueView view_;
  IDataBase& database_;
  std::set<uint32_t> regions_, types_, kinds_, stations_;
  CheckReport report_;
};

}  // namespace

size_t CheckReport::Dropped() const {
  return static_cast<size_t>(
      std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.dropped; }));
}

CheckReport CheckCatalogue(IServerListCenter& center, const std::string& centerDirectory,
                           const Connection& connection) {
  Connection::DirectoryScope inFileDirectory(connection);
  DatabaseComponent database(centerDirectory);
  std::string refused = database.Connect(connection);
  if (!refused.empty())
    throw ToolError("cannot read the catalogue again from " + connection.Describe() + ": " +
                    refused);
  try {
    CheckReport report = Checker(center, database.Get()).Run();
    database.Get().Disconnect();
    return report;
  } catch (IADOError* error) {
    throw ToolError("cannot read the catalogue again from " + connection.Describe() + ": " +
                    ErrorText(error));
  }
}

std::string CheckText(const CheckReport& report, const Connection& connection) {
  std::ostringstream out;
  for (const Finding& f : report.findings) {
    out << f.procedure;
    if (f.row != 0) out << " row " << f.row;
    if (!f.keyText.empty()) out << " (" << f.keyText << ")";
    out << ": " << (f.dropped ? "dropped" : "changed") << ": " << f.message << "\n";
  }
  out << "checked " << connection.Describe() << ": " << report.rows << " rows of "
      << report.procedures << " procedures; ";
  if (report.findings.empty()) {
    out << "the load keeps every row as it is\n";
  } else {
    out << report.Dropped() << " dropped, " << report.Changed() << " changed\n";
  }
  return out.str();
}

nlohmann::ordered_json CheckJson(const CheckReport& report, const Connection& connection) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& f : report.findings) {
    findings.push_back({{"procedure", f.procedure},
                        {"row", f.row},
                        {"key", f.key},
                        {"effect", f.dropped ? "dropped" : "changed"},
                        {"reason", f.reason},
                        {"message", f.message}});
  }
  return {{"format", kJsonFormat},
          {"source", connection.SourceJson()},
          {"totals",
           {{"procedures", report.procedures},
            {"rows", report.rows},
            {"dropped", report.Dropped()},
            {"changed", report.Changed()}}},
          {"findings", findings}};
}

}  // namespace serverlist
