// SampleCatalogue.h: makes a SQLite catalogue file from the project's SQL files, with
// SQLite's own library, so that no sqlite3 program is needed.
//
// The SQL files are run in this order: the tables (schema.sql), the eleven procedures
// as views (sqlite/procedures.sql), the sample rows (sample.sql). They are found in the
// directory installed beside the tool, or in one named by the caller.

#ifndef SERVERLIST_SAMPLECATALOGUE_H
#define SERVERLIST_SAMPLECATALOGUE_H

#include <string>

namespace serverlist {

// The directory of the SQL files as this program finds them by default: the data
// directory of the installed layout, relative to the program.
std::string DefaultSqlDirectory();

// Creates the catalogue file at path from the SQL files in sqlDirectory and returns a
// one-line summary of what it holds. An existing file is refused unless replace is set.
// Throws ToolError naming the file (and SQL file) at fault; a half-made catalogue is
// removed.
std::string CreateSampleCatalogue(const std::string& path, const std::string& sqlDirectory,
                                  bool replace);

}  // namespace serverlist

#endif  // SERVERLIST_SAMPLECATALOGUE_H
