// Check.h: what a load dropped or changed. The check reads every row of the eleven
// procedures through the tool's own database component and compares each with what the
// list center kept from the same catalogue, so that a platform sees before a catalogue
// goes live what its servers would not: rows refused for a key that came before them
// (the first row is kept), region rows whose region, kind or station the center does
// not list, a NULL key read as 0, a text cut to its field, '?' for a character GBK lacks,
// a version procedure without a row, and kind totals that wrapped at 2^32.

#ifndef SERVERLIST_CHECK_H
#define SERVERLIST_CHECK_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/Connection.h"
#include "IServerListCenter.h"

namespace serverlist {

// One row, or one kind, that the catalogue as loaded does not show as the database has it.
struct Finding {
  std::string procedure;       // the procedure that returned the row
  uint32_t row = 0;            // 1 for its first row; 0 for a kind's total
  nlohmann::ordered_json key;  // the row's key columns, e.g. {"kindId": 101}
  std::string keyText;         // the same as a person reads it: "KindID 101"
  bool dropped = false;        // the row is not in the catalogue at all; else changed
  std::string reason;          // a code a script can match: "duplicateKey", ...
  std::string message;         // the same for a person, UTF-8
};

struct CheckReport {
  size_t procedures = 0;  // procedures read
  size_t rows = 0;        // rows they returned
  std::vector<Finding> findings;
  size_t Dropped() const;
  size_t Changed() const { return findings.size() - Dropped(); }
};

// Checks the catalogue that center holds after loading it from connection, reading the
// rows again through a database component made beside the list center library in
// centerDirectory. Throws ToolError when the rows cannot be read.
// REQUIRES: the center's last load from connection succeeded.
CheckReport CheckCatalogue(IServerListCenter& center, const std::string& centerDirectory,
                           const Connection& connection);

// The report as lines for a person: one per finding, then a summary line.
std::string CheckText(const CheckReport& report, const Connection& connection);

// The report as JSON: format, source, totals and findings.
nlohmann::ordered_json CheckJson(const CheckReport& report, const Connection& connection);

}  // namespace serverlist

#endif  // SERVERLIST_CHECK_H
