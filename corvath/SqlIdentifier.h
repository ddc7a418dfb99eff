// SqlIdentifier.h: a name written into SQL as a quoted identifier, the one way this
// project puts a name it was given into SQL text.

#ifndef CORVATH_SQLIDENTIFIER_H
#define CORVATH_SQLIDENTIFIER_H

#include <string>

namespace corvath {

// The name between double quotes, each quote inside doubled: whatever the name holds, the
// SQL reads it as one identifier and nothing else. SQLite and PostgreSQL read it so, and
// so does the ODBC call escape {CALL "name"} (SQL Server with QUOTED_IDENTIFIER on, the
// setting its ODBC drivers connect with).
inline std::string QuotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace corvath

#endif  // CORVATH_SQLIDENTIFIER_H
