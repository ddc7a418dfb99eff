// OdbcConnectionString.h: which engine serves a server address, and the ODBC connection
// string made for it from the component's setting and the five values of SetConnection.
//
// The setting is the environment variable CORVATH_ODBC, a connection string in which
// $ADDRESS, $PORT, $DATABASE, $USER and $PASSWORD stand for the address, the port and
// texts A, B and C. Unset or empty, a server address goes to PostgreSQL through libpq,
// except on Windows, where it goes through ODBC with kWindowsDefaultTemplate so that a
// platform on SQL Server needs no setting at all.
//
// Values never change what the string says: the database and the user go in braced
// ({...}, a '}' inside doubled) whenever they hold ';', '=', '{', '}' or begin or end
// with a space, so that all of it is part of the value; other values go in bare, where
// they cannot change anything either. The password always goes in braced, which every
// driver takes as it is (a bare one PostgreSQL's driver decodes), so $PASSWORD must be the
// whole value of its attribute. The port goes in as a number and the address bare,
// because a template may write them side by side ("SERVER=$ADDRESS,$PORT", which a braced pair
// would break); an address with anything but letters, digits, '.', ':' and '-' is refused instead.

#ifndef CORVATH_ODBCCONNECTIONSTRING_H
#define CORVATH_ODBCCONNECTIONSTRING_H

#include <string>

#include "Backend.h"

namespace corvath {

// The SQL Server driver that every Windows has, at address,port.
inline constexpr const char* kWindowsDefaultTemplate =
    "DRIVER={SQL Server};SERVER=$ADDRESS,$PORT;DATABASE=$DATABASE;UID=$USER;PWD=$PASSWORD";

// The ODBC template that a server address goes through, or an empty text when it goes
// to PostgreSQL through libpq. setting is the value of CORVATH_ODBC (null when unset);
// windows says whether the component runs on Windows.
std::string ServerTemplate(const char* setting, bool windows);

// The same for this process: CORVATH_ODBC as it is now, on the platform built for.
std::string ServerTemplate();

// value as a braced attribute value: {value}, each '}' in it doubled.
std::string BracedValue(const std::string& value);

// Puts the values of settings into templateText. False, with a reason that names the
// offending $NAME or the address, when the template names an unknown value, has $PASSWORD
// inside a value, or the address is not a host address. The reason never holds a value but
// the address.
bool BuildConnectionString(const std::string& templateText, const ConnectionSettings& settings,
                           std::string& connection, std::string& reason);

// What the template connects with, for messages: its DRIVER or DSN attribute, as written
// ("ODBC driver \"SQL Server\"", "ODBC data source \"catalogue\""), or "an ODBC source"
// when it has neither. Nothing else of the template is shown: it may hold a password of
// its own.
std::string DescribeTemplate(const std::string& templateText);

// When the template looks as a shell leaves one that it was given in double quotes, with
// every $NAME replaced by nothing (no $NAME left, and attributes such as "SERVER=;" with
// empty values), a line that names that as the likely cause; otherwise an empty text.
// Values braced empty ("PWD={}") are meant so and do not count.
std::string EmptiedValuesHint(const std::string& templateText);

}  // namespace corvath

#endif  // CORVATH_ODBCCONNECTIONSTRING_H
