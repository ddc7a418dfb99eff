// OdbcDriver.h: the PostgreSQL ODBC driver, registered for the tests alone.
//
// The driver is registered under a name of its own ("Test PostgreSQL Unicode") in a
// throwaway ODBC configuration directory: ODBCSYSINI and ODBCINI of the test process point
// there, so neither the machine's /etc/odbcinst.ini nor a user's ~/.odbc.ini plays any
// part, and a test that connects proves that the throwaway registration is what works.
// The driver's library is found under /usr/lib (Debian's odbc-postgresql), the one built for
// the architecture of the process that loads it (a multiarch machine holds one for each);
// without it, OdbcPostgresTemplate throws std::runtime_error, a test failure, never a skip.
//
// The directory also serves processes that the tests start (wine's odbc32 hands its calls
// to this machine's unixODBC, which reads the same variables).

#ifndef SERVERLISTCENTER_TESTS_ODBCDRIVER_H
#define SERVERLISTCENTER_TESTS_ODBCDRIVER_H

#include <string>

#include "support/ScopedEnvironment.h"  // CORVATH_ODBC is set with it

namespace dbtest {

// The name the driver is registered under.
inline constexpr const char* kTestOdbcDriver = "Test PostgreSQL Unicode";

// Registers the driver on first use (for the life of the test program) and returns the
// CORVATH_ODBC template that reaches a PostgreSQL server through it. The driver is the one
// built for the architecture of the ELF program `program`, by default this process's own;
// a program that serves the driver manager of another process names that process's
// program (the 32-bit wine loader, whose odbc32 hands its calls to the i386 unixODBC).
// Every call of one test program must name programs of one architecture
// (std::logic_error otherwise).
const std::string& OdbcPostgresTemplate(const std::string& program = "/proc/self/exe");

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_ODBCDRIVER_H
