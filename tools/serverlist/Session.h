// Session.h: the tool's command session. It reads one command a line from a stream and
// runs it against one list center, the way a platform server drives the component while
// it runs: load and reload the catalogue, register game servers, report their online
// counts, remove and clear them, check and show the catalogue. Each command says what
// changed (online totals, the regions a server was placed into); the component's trace
// lines appear on standard error as they happen.
//
// Input from a terminal is prompted for; input from a file or a pipe is echoed, so the
// output reads as a transcript, and its comment lines (starting with #) are echoed as
// they are, to narrate it. Blank lines are skipped. A line that holds a NUL byte, an
// unterminated quote or more than kMaxLine bytes is refused, its first bytes shown.
//
// With JSON, each command also writes one JSON object on a line of its own to the JSON
// stream (JSON Lines), and the transcript goes to another stream, so that a script reads
// the results and a person the transcript.
//
// Every command costs the same however many servers are registered, except those that
// show or count the whole catalogue (show, totals, check, a load with servers kept).

#ifndef SERVERLIST_SESSION_H
#define SERVERLIST_SESSION_H

#include <iosfwd>
#include <memory>
#include <string>

#include "host/ComponentHost.h"
#include "host/Connection.h"

namespace serverlist {

struct Commands;

class Session {
 public:
  // The longest command line taken, in bytes.
  static constexpr size_t kMaxLine = 4096;

  // transcript receives the echo and the results as text; json, when not null, one
  // JSON object per command.
  Session(ComponentHost& host, const Connection& connection, std::ostream& transcript,
          std::ostream* json);
  ~Session();

  // Runs commands until the end of input or quit. Returns 0 when every command did what
  // it asked, kExitFailure when any did not (the session goes on after a failed command).
  int Run(std::istream& in, bool interactive);

  // The text of the session's help command: every command with its arguments.
  static std::string CommandsHelp();

 private:
  // Runs one command line; false when it failed.
  bool Execute(const std::string& line, size_t number);

  ComponentHost& host_;
  const Connection& connection_;
  std::ostream& out_;
  std::ostream* json_;
  std::unique_ptr<Commands> commands_;  // the parser, made once for the session
  bool loaded_ = false;                 // a load has succeeded
  bool quit_ = false;
};

}  // namespace serverlist

#endif  // SERVERLIST_SESSION_H
