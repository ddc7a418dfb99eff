/*
 * Reads a catalogue's rows again through a second database connection and records where a load
 * does not keep what the database holds. LoadAndCheck loads first and then calls CheckCatalogue,
 * which connects and hands the database to a Checker. The Checker goes through the procedures in
 * load order, because region rows are judged against the ids that earlier procedures listed, and
 * afterwards compares the kind totals of the center. Findings pass through one method that counts
 * them and applies the limit. CheckText and CheckJson then render the finished report.
 */
#include "serverlist/Check.h"

#include <iterator>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "database/ProcedureColumns.h"
#include "host/Catalogue.h"
#include "host/DatabaseComponent.h"
#include "GbkText.h"
#include "host/ToolError.h"

namespace serverlist {

namespace {

using slc::Column;
using slc::Procedure;

// One column of one row as the load reads it, and as it is in the database.
struct Value {
  // Set for number columns alone; in a text column NULL and an empty text look the same here.
  bool null = false;
  uint32_t number = 0;
  std::string text;  // GBK, cut to the field as the load reads it
  std::string full;  // GBK, before the cut
};

// "KindID" -> "kindId": the JSON name of a column.
std::string JsonName(const std::string& column) {
  std::string name = column;
  // The size test comes first because compare throws when its start lies past the end, as size() -
  // 2 would for a one-letter name.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "ID") == 0)
    name.replace(name.size() - 2, 2, "Id");
  // The cast to unsigned char matters because tolower is undefined for a negative char.
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// Converts before escaping, since the second byte of a GBK character can equal an ASCII one such
// as the backslash, and byte-wise escaping could split the character.
std::string Quoted(const std::string& gbk) {
  return "'" + Escaped(corvath::GbkToUtf8(gbk.data(), gbk.size())) + "'";
}

// These words go into the JSON report as well as the text, so changing one changes what scripts
// match.
const char* EffectName(Effect effect) {
  switch (effect) {
    case Effect::kDropped: return "dropped";
    case Effect::kChanged: return "changed";
    case Effect::kFailed: return "failed";
  }
  return "changed";
}

// What a region row names besides its region, and what a load does when the procedures
// before it list no such entry: kinds and stations are skipped, types kept without a name.
struct Need {
  // procedure is compared by address and column by spelling, so both must match the loaders'
  // table. The finding's message adds an "s" to what, and consequence completes a sentence that
  // begins "so region N".
  const Procedure* procedure;
  const char* column;
  const char* what;
  Effect effect;
  const char* reason;
  const char* consequence;
};
constexpr Need kNeeds[] = {
    {&slc::kLoadRegionKindInfo, "KindID", "kind", Effect::kDropped, "kindNotListed",
     "cannot list it"},
    {&slc::kLoadRegionStationInfo, "StationID", "station", Effect::kDropped, "stationNotListed",
     "cannot list it"},
    {&slc::kLoadRegionTypeInfo, "TypeID", "type", Effect::kChanged, "typeNotListed",
     "lists it without a name"},
};

// Good for one run: the id sets and the finding counts build up over it, and Run moves the report
// out at the end.
class Checker {
 public:
  Checker(IServerListCenter& center, IDataBase& database, size_t limit)
      : view_(TakeCatalogue(center)), database_(database), limit_(limit) {}

  CheckReport Run() {
    // The order is a requirement: a region row read before the lists it refers to would be
    // reported as not listed.
    for (const Procedure* procedure : slc::kProceduresInLoadOrder) ReadProcedure(*procedure);
    CheckTotals();
    // Counts the procedures tried, including those that failed.
    report_.procedures = std::size(slc::kProceduresInLoadOrder);
    return std::move(report_);
  }

 private:
  // Reads every row of procedure and checks it. A procedure that fails is a finding of its
  // own, and the check goes on with the next one, as a person fixing a catalogue wants.
  void ReadProcedure(const Procedure& procedure) {
    // Declared outside the try so that the handler can tell which row was being read.
    uint32_t row = 0;
    try {
      database_.ClearParameters();
      database_.SetProcedure(procedure.name);
      database_.Execute(true);
      // The finding carries row 0, as there is no row to point at.
      if (procedure.version && database_.IsEndOfRows()) {
        Add(procedure, 0, {}, "", Effect::kChanged, "emptyVersion",
            "returned no row: the version reads as 0");
      }
      // Made anew for each procedure, because equal keys in two procedures are not duplicates.
      std::map<std::vector<uint32_t>, uint32_t> firstRow;
      // One buffer serves all rows; ReadRow copies the values out before the next row overwrites
      // it.
      std::vector<unsigned char> record(procedure.recordSize);
      while (!database_.IsEndOfRows()) {
        // Incremented before the read, so an error while reading the third row is reported as row
        // 3.
        ++row;
        std::vector<Value> values = ReadRow(procedure, record.data());
        // The cursor may move on before the check because values already holds its own copies.
        database_.NextRow();
        if (!procedure.version) CheckRow(procedure, row, values, firstRow);
      }
      database_.CloseResultSet();
      report_.rows += row;
    } catch (IADOError* error) {
      // The row in progress is not counted as read: a failure at row 3 adds 2, and a failure
      // before the first row adds 0.
      report_.rows += row == 0 ? 0 : row - 1;
      Add(procedure, row, {}, "", Effect::kFailed, "procedureFailed",
          ErrorText(error) + "; a load ends here and loads nothing after it");
      // Closed on this path too, so the next procedure does not start with this result still open.
      database_.CloseResultSet();
    }
  }

  // The row's columns as the load reads them into record, and each as the database
  // holds it, uncut.
  std::vector<Value> ReadRow(const Procedure& procedure, unsigned char* record) {
    // One value is added per column in the table's order; Of and CheckRow rely on values[i]
    // belonging to columns[i].
    std::vector<Value> values;
    char full[1024];
    for (const Column& column : procedure) {
      Value value;
      // Each column is read twice: first as text, to see what the database holds, then by the
      // loaders' own reader, to see what a load makes of it.
      database_.ReadText(column.name, full, sizeof full);
      value.full = full;
      slc::ReadColumn(database_, column, record);
      if (column.reader == slc::Reader::kText) {
        value.text = reinterpret_cast<const char*>(record + column.offset);
      } else {
        // A number always has digits, so an empty text means NULL; the number alone could not tell
        // NULL from a stored 0.
        value.null = value.full.empty();
        value.number = slc::NumberIn(column, record);
      }
      values.push_back(std::move(value));
    }
    return values;
  }

  // Looks the column up by name and returns a reference into values, valid as long as that vector.
  // A name missing from the table throws ToolError, which ReadProcedure does not catch, so the
  // whole check ends.
  const Value& Of(const Procedure& procedure, const std::vector<Value>& values,
                  const char* column) {
    for (size_t i = 0; i < procedure.columnCount; ++i) {
      if (std::strcmp(procedure.columns[i].name, column) == 0) return values[i];
    }
    throw ToolError(std::string("the check reads no column ") + column);
  }

  // Runs the tests in the order that decides the row's fate: NULL keys, missing list entries,
  // duplicates, then texts. A dropped row gets no further tests, since its texts never reach the
  // catalogue.
  void CheckRow(const Procedure& procedure, uint32_t row, const std::vector<Value>& values,
                std::map<std::vector<uint32_t>, uint32_t>& firstRow) {
    nlohmann::ordered_json key = nlohmann::ordered_json::object();
    // The key is built in three forms: JSON for scripts, text for people, and plain numbers for
    // finding duplicates. Key columns holding 1 and 101 give {1, 101}.
    std::vector<uint32_t> keyValues;
    std::string keyText;
    for (size_t i = 0; i < procedure.columnCount; ++i) {
      const Column& column = procedure.columns[i];
      if (!column.key) continue;
      key[JsonName(column.name)] = values[i].number;
      keyValues.push_back(values[i].number);
      keyText += (keyText.empty() ? "" : ", ") + std::string(column.name) + " " +
                 std::to_string(values[i].number);
    }
    // Must come before the early returns, so that the row's id is known to later region rows
    // whatever else is found.
    Listing(procedure, values);
    for (size_t i = 0; i < procedure.columnCount; ++i) {
      const Column& column = procedure.columns[i];
      // A NULL key is reported and the row goes on as key 0, so a second such row can also be
      // reported as a duplicate.
      if (column.key && values[i].null) {
        Add(procedure, row, key, keyText, Effect::kChanged, "nullKey",
            std::string(column.name) + " is NULL and reads as 0");
      }
    }
    // A row dropped here is not entered in firstRow, so a later row with the same key is not
    // called a duplicate of one that was never kept.
    if (!Listed(procedure, row, values, key, keyText)) return;
    // emplace leaves an existing entry alone: if rows 2, 5 and 9 share a key, the findings for 5
    // and 9 both name row 2.
    auto first = firstRow.emplace(keyValues, row);
    if (!first.second) {
      Add(procedure, row, key, keyText, Effect::kDropped, "duplicateKey",
          "row " + std::to_string(first.first->second) + " has " + keyText +
              " already; the first row is kept");
      return;
    }
    for (size_t i = 0; i < procedure.columnCount; ++i) {
      const Column& column = procedure.columns[i];
      if (column.reader != slc::Reader::kText) continue;
      const Value& value = values[i];
      // Comparing lengths is enough to detect a cut: 40 bytes in the database against 31 in the
      // record is a finding.
      if (value.text.size() < value.full.size()) {
        Add(procedure, row, key, keyText, Effect::kChanged, "textCut",
            std::string(column.name) + " is cut to its " + std::to_string(column.width) +
                "-byte field: " + Quoted(value.full) + " reads as " + Quoted(value.text));
      } else if (value.text.find('?') != std::string::npos) {
        // Searching byte by byte works because '?' is below the range of a GBK second byte. A
        // question mark stored as such in the database matches too.
        Add(procedure, row, key, keyText, Effect::kChanged, "questionMark",
            std::string(column.name) + " reads as " + Quoted(value.text) +
                ": the component writes '?' for each character GBK cannot hold");
      }
    }
  }

  // Notes the entry a row of a global list gives the center, which later region rows may
  // name: a load inserts every row's key (a repeated one once).
  void Listing(const Procedure& procedure, const std::vector<Value>& values) {
    // The procedure is recognised by its address in the loaders' table, not by its name.
    if (&procedure == &slc::kLoadTypeInfo) types_.insert(Of(procedure, values, "TypeID").number);
    if (&procedure == &slc::kLoadKindInfo) kinds_.insert(Of(procedure, values, "KindID").number);
    if (&procedure == &slc::kLoadStationInfo) {
      stations_.insert(Of(procedure, values, "StationID").number);
    }
    if (&procedure == &slc::kLoadRegion) {
      regions_.insert(Of(procedure, values, "RegionID").number);
    }
  }

  // False, with the finding, for a region row that the load drops because its region,
  // kind or station is not listed; a region type row is kept without a name.
  bool Listed(const Procedure& procedure, uint32_t row, const std::vector<Value>& values,
              const nlohmann::ordered_json& key, const std::string& keyText) {
    const Need* need = nullptr;
    for (const Need& n : kNeeds) {
      if (n.procedure == &procedure) need = &n;
    }
    // Procedures without an entry in kNeeds depend on no earlier list.
    if (need == nullptr) return true;
    uint32_t region = Of(procedure, values, "RegionID").number;
    // Tested before the kind, station or type, so a row lacking both gives one finding. If the
    // region procedure failed early, regions_ is short and the rows of the missing regions are
    // reported here.
    if (regions_.count(region) == 0) {
      Add(procedure, row, key, keyText, Effect::kDropped, "regionNotListed",
          "region " + std::to_string(region) +
              " is not loaded (GSP_GP_LoadRegion returned none), "
              "so the row is dropped");
      return false;
    }
    // types_ is the fallback, so a new entry in kNeeds needs its own branch here.
    const std::set<uint32_t>& listed = need->procedure == &slc::kLoadRegionKindInfo      ? kinds_
                                       : need->procedure == &slc::kLoadRegionStationInfo ? stations_
                                                                                         : types_;
    uint32_t id = Of(procedure, values, need->column).number;
    if (listed.count(id) != 0) return true;
    Add(procedure, row, key, keyText, need->effect, need->reason,
        std::string(need->what) + " " + std::to_string(id) + " is not among the center's " +
            need->what + "s, so region " + std::to_string(region) + " " + need->consequence);
    // True for a type, so that a row kept without a name still gets the duplicate and text tests.
    return need->effect != Effect::kDropped;
  }

  // A kind's total is a 32-bit sum of its servers' counts: past 2^32 it wraps.
  void CheckTotals() {
    // Summed in 64 bits so the true total survives: 3,000,000,000 and 1,500,000,000 users make
    // 4,500,000,000, which wraps to 205,032,704 in 32 bits.
    std::map<uint16_t, uint64_t> sums;
    for (const tagGameServerItem& server : view_.servers) {
      sums[server.GameServer.KindID] += server.GameServer.OnlineCount;
    }
    for (const tagGameKind& kind : view_.kinds) {
      // A kind without servers gets a sum of 0 and passes.
      uint64_t sum = sums[kind.KindID];
      if (sum <= std::numeric_limits<uint32_t>::max()) continue;
      // Row 0, because the finding concerns a total of the center and not a row the procedure
      // returned.
      Add(slc::kLoadKindInfo, 0, {{"kindId", kind.KindID}}, "KindID " + std::to_string(kind.KindID),
          Effect::kChanged, "onlineTotalWrapped",
          "the servers of kind " + std::to_string(kind.KindID) + " hold " + std::to_string(sum) +
              " users, but its total wraps at 2^32 and shows " + std::to_string(kind.OnlineCount));
    }
  }

  // Counts the finding, and keeps it while its procedure and reason have fewer than the
  // limit kept.
  void Add(const Procedure& procedure, uint32_t row, const nlohmann::ordered_json& key,
           const std::string& keyText, Effect effect, const char* reason,
           const std::string& message) {
    // Counted before the limit is applied, so the totals and Clean() cover the findings left out.
    // The conditional yields the counter itself, which is then incremented.
    ++(effect == Effect::kDropped   ? report_.dropped
       : effect == Effect::kChanged ? report_.changed
                                    : report_.failed);
    // The map's key converts both names to strings, so entries match by content and not by
    // pointer. With a limit of 10 and 15 findings, ten are kept and the omitted count ends at 5.
    auto kept = kept_.emplace(std::make_pair(procedure.name, reason), 0).first;
    if (limit_ == 0 || kept->second < limit_) {
      ++kept->second;
      Finding finding;
      finding.procedure = procedure.name;
      finding.row = row;
      // Callers without a key pass {}, which is a JSON null; scripts get an empty object instead.
      finding.key = key.is_null() ? nlohmann::ordered_json::object() : key;
      finding.keyText = keyText;
      finding.effect = effect;
      finding.reason = reason;
      finding.message = message;
      report_.findings.push_back(std::move(finding));
      return;
    }
    // Stores an index and not a pointer, because push_back may move the elements of
    // report_.omitted. The index is the size before the push, which is where the new entry lands.
    auto omitted = omitted_.emplace(kept->first, report_.omitted.size());
    if (omitted.second) report_.omitted.push_back({procedure.name, reason, effect, 0});
    ++report_.omitted[omitted.first->second].count;
  }

  // Taken when the Checker is made, so the center must have finished loading by then.
  CatalogueView view_;
  // Not owned: CheckCatalogue's database component must outlive the Checker.
  IDataBase& database_;
  const size_t limit_;
  // What the procedures read so far give the center's lists, for the region rows.
  std::set<uint32_t> regions_, types_, kinds_, stations_;
  // Per procedure and reason: the findings kept, and where its count of the rest is.
  std::map<std::pair<std::string, std::string>, size_t> kept_, omitted_;
  CheckReport report_;
};

}  // namespace

CheckReport CheckCatalogue(IServerListCenter& center, const std::string& centerDirectory,
                           const Connection& connection, size_t limit) {
  // Held until the function returns. Being declared before the database component, it is destroyed
  // after it.
  Connection::DirectoryScope inFileDirectory(connection);
  DatabaseComponent database(centerDirectory);
  // An empty string means connected; otherwise it is the reason.
  std::string refused = database.Connect(connection);
  if (!refused.empty())
    throw ToolError("cannot read the catalogue again from " + connection.Describe() + ": " +
                    refused);
  try {
    CheckReport report = Checker(center, database.Get(), limit).Run();
    database.Get().Disconnect();
    return report;
  } catch (IADOError* error) {
    // Reached by database errors that ReadProcedure does not absorb, such as one from Disconnect.
    // They become a ToolError, so callers have one type to handle.
    throw ToolError("cannot read the catalogue again from " + connection.Describe() + ": " +
                    ErrorText(error));
  }
}

CheckReport LoadAndCheck(ComponentHost& host, const Connection& connection, size_t limit) {
  // Keeps a copy of the failure past the catch block, because whether it matters is known only
  // after the check has run.
  std::unique_ptr<DatabaseLoadError> loadFailure;
  try {
    host.Load(connection);
  } catch (const DatabaseLoadError& failure) {
    loadFailure = std::make_unique<DatabaseLoadError>(failure);
  }
  // Runs after a failed load too; the procedure that stopped the load then normally shows up as a
  // failed finding.
  CheckReport report = CheckCatalogue(host.Center(), host.LibraryDirectory(), connection, limit);
  // The load failed, yet every procedure ran for the check: the reason is not one it shows.
  if (loadFailure != nullptr && report.failed == 0) throw *loadFailure;
  return report;
}

// Row 0 and an empty key text are left out, so a finding about a whole procedure reads "NAME:
// failed: ...".
std::string CheckText(const CheckReport& report, const Connection& connection) {
  std::ostringstream out;
  for (const Finding& f : report.findings) {
    out << f.procedure;
    if (f.row != 0) out << " row " << f.row;
    if (!f.keyText.empty()) out << " (" << f.keyText << ")";
    out << ": " << EffectName(f.effect) << ": " << f.message << "\n";
  }
  for (const Omitted& o : report.omitted) {
    out << o.procedure << ": " << EffectName(o.effect) << ": " << o.count << " more for "
        << o.reason << ", not shown (--limit N shows N of each, --limit 0 all)\n";
  }
  out << "checked " << connection.Describe() << ": " << report.rows << " rows of "
      << report.procedures << " procedures; ";
  if (report.Clean()) {
    out << "the load keeps every row as it is\n";
  } else {
    // Failures are mentioned only when there are some, while dropped and changed are printed even
    // at 0.
    if (report.failed != 0) out << report.failed << " failed, ";
    out << report.dropped << " dropped, " << report.changed << " changed\n";
  }
  return out.str();
}

// Unlike the text, each finding has the same fields here, with row 0 and an empty key where they
// do not apply.
nlohmann::ordered_json CheckJson(const CheckReport& report, const Connection& connection) {
  // array() makes an empty list print as [] and not as null.
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& f : report.findings) {
    findings.push_back({{"procedure", f.procedure},
                        {"row", f.row},
                        {"key", f.key},
                        {"effect", EffectName(f.effect)},
                        {"reason", f.reason},
                        {"message", f.message}});
  }
  nlohmann::ordered_json omitted = nlohmann::ordered_json::array();
  for (const Omitted& o : report.omitted) {
    omitted.push_back({{"procedure", o.procedure},
                       {"reason", o.reason},
                       {"effect", EffectName(o.effect)},
                       {"count", o.count}});
  }
  // The library turns a braced list into an object when each element is a pair starting with a
  // string; an element of another shape would turn it into an array. The fields print in the order
  // written here.
  return {{"format", kJsonFormat},
          {"source", connection.SourceJson()},
          {"totals",
           {{"procedures", report.procedures},
            {"rows", report.rows},
            {"failed", report.failed},
            {"dropped", report.dropped},
            {"changed", report.changed}}},
          {"findings", findings},
          {"omitted", omitted}};
}

}  // namespace serverlist
