// Session.h: the tool's command session. It reads one command a line from a stream and
// runs it against one list center, the way a platform server drives the component while
// it runs: load and reload the catalogue, register game servers, report their online
// counts, remove and clear them, and show the catalogue. Each command says what changed
// (online totals, the regions a server was placed into); the component's trace lines
// appear on standard error as they happen.
//
// Input from a terminal is prompted for; input from a file or a pipe is echoed, so the
// output reads as a transcript, and its comment lines (starting with #) are echoed as
// they are, to narrate it. Blank lines are skipped.

#ifndef SERVERLIST_SESSION_H
#define SERVERLIST_SESSION_H

#include <iosfwd>
#include <string>

#include "ComponentHost.h"
#include "Connection.h"

namespace serverlist {

class Session {
 public:
  Session(ComponentHost& host, const Connection& connection, std::ostream& out);

  // Runs commands until the end of input or quit. Returns 0 when every command did what
  // it asked, kExitFailure when any did not (the session goes on after a failed command).
  int Run(std::istream& in, bool interactive);

  // The text of the session's help command: every command with its arguments.
  static std::string CommandsHelp();

 private:
  // Runs one command line; false when it failed.
  bool Execute(const std::string& line);

  ComponentHost& host_;
  const Connection& connection_;
  std::ostream& out_;
  bool quit_ = false;
};

}  // namespace serverlist

#endif  // SERVERLIST_SESSION_H
