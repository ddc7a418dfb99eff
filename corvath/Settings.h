// Settings.h: the database component's own settings, read from its environment.
//
// The list center has no configuration of its own; what the database component needs
// beyond the connection texts a host passes comes from the process environment, read at
// the moment it is needed so that a host may change it between loads.

#ifndef CORVATH_SETTINGS_H
#define CORVATH_SETTINGS_H

#include <string>

namespace corvath {

// The name of the variable that QueryTimeoutSeconds reads, for messages.
constexpr const char* kQueryTimeoutVariable = "CORVATH_QUERY_TIMEOUT";

// The name of the variable that SqliteDirectory reads, for messages.
constexpr const char* kSqliteDirectoryVariable = "CORVATH_SQLITE_DIR";

// The longest limit QueryTimeoutSeconds gives: about 24 days, the most that every engine
// takes (PostgreSQL counts its statement timeout in milliseconds in a 32-bit int).
constexpr unsigned kMaxQueryTimeoutSeconds = 2147483;

// How long one stored procedure may run, in seconds, as CORVATH_QUERY_TIMEOUT says it
// on this call: 0 means no limit. Unset, empty or not a plain decimal number of seconds
// (a sign, a fraction, letters or blanks), it is the default of 30 seconds, so that a
// mistyped setting never takes the limit away. A number above kMaxQueryTimeoutSeconds is
// taken as kMaxQueryTimeoutSeconds.
unsigned QueryTimeoutSeconds();

// When CORVATH_QUERY_TIMEOUT is set but QueryTimeoutSeconds could not take it as it is
// (not a plain number, or above the longest limit), one line saying so and what limit is
// used instead; otherwise an empty text.
std::string QueryTimeoutNotice();

// The directory against which a relative SQLite file name is opened, as
// CORVATH_SQLITE_DIR says it on this call; empty (unset or empty) means the working
// directory. A host passes a file name of at most 31 bytes, so this is how a file
// anywhere is reached without changing the process's working directory.
std::string SqliteDirectory();

}  // namespace corvath

#endif  // CORVATH_SETTINGS_H
