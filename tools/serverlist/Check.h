// Check.h: what a load dropped or changed. The check reads every row of the eleven
// procedures through the tool's own database component, each column as a load reads it
// (the loaders' own table of the procedures), and reports what a load of the same
// catalogue does not keep as the database has it, so that a platform sees it before a
// catalogue goes live: rows refused for a key that came before them (the first row is
// kept), region rows whose region, kind or station the procedures before them do not
// list, a NULL key read as 0, a text cut to its field, '?' for a character GBK lacks, a
// version procedure without a row, a procedure that fails (a load ends there), and kind
// totals of the center that wrapped at 2^32.
//
// A report stays readable however bad the catalogue: of each procedure and reason it
// shows the first findings in full, up to a limit, and counts the rest.

#ifndef SERVERLIST_CHECK_H
#define SERVERLIST_CHECK_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/ComponentHost.h"
#include "host/Connection.h"
#include "IServerListCenter.h"

namespace serverlist {

// How many findings of one procedure and reason a report shows unless asked otherwise.
constexpr size_t kDefaultFindingLimit = 10;

enum class Effect {
  kDropped,  // the row is not in the catalogue at all
  kChanged,  // the row is there, not as the database has it
  kFailed,   // the procedure fails: a load ends there and loads nothing after it
};

// One row, one procedure, or one kind that the catalogue as loaded does not show as the
// database has it.
struct Finding {
  std::string procedure;       // the procedure that returned the row
  uint32_t row = 0;            // 1 for its first row; 0 when not about one row
  nlohmann::ordered_json key;  // the row's key columns, e.g. {"kindId": 101}
  std::string keyText;         // the same as a person reads it: "KindID 101"
  Effect effect = Effect::kChanged;
  std::string reason;   // a code a script can match: "duplicateKey", ...
  std::string message;  // the same for a person, UTF-8
};

// The findings of one procedure and reason past the limit, counted and not kept.
struct Omitted {
  std::string procedure;
  std::string reason;
  Effect effect = Effect::kChanged;
  size_t count = 0;
};

struct CheckReport {
  size_t procedures = 0;  // procedures read
  size_t rows = 0;        // rows they returned
  // Every finding by its effect, shown or not.
  size_t dropped = 0;
  size_t changed = 0;
  size_t failed = 0;
  std::vector<Finding> findings;  // in procedure and row order, at most limit of each kind
  std::vector<Omitted> omitted;   // what findings leaves out, in the order first met
  bool Clean() const { return dropped + changed + failed == 0; }
};

// Checks the catalogue of connection, reading the rows through a database component made
// beside the list center library in centerDirectory, and the kind totals of center. Of
// each procedure and reason, at most limit findings are kept (0: all of them). A
// procedure that fails is a finding; the check goes on with the next one. Throws
// ToolError when the database component cannot be made or does not connect.
CheckReport CheckCatalogue(IServerListCenter& center, const std::string& centerDirectory,
                           const Connection& connection, size_t limit);

// Loads the catalogue through host, then checks it. A load that fails in a procedure does
// not end the check, which reports every procedure that fails and checks the rest; a load
// that fails for another reason (no database component, a refused connection) throws its
// ToolError.
CheckReport LoadAndCheck(ComponentHost& host, const Connection& connection, size_t limit);

// The report as lines for a person: one per finding, one per kind of finding left out,
// then a summary line.
std::string CheckText(const CheckReport& report, const Connection& connection);

// The report as JSON: format, source, totals, findings, and what they leave out.
nlohmann::ordered_json CheckJson(const CheckReport& report, const Connection& connection);

}  // namespace serverlist

#endif  // SERVERLIST_CHECK_H
