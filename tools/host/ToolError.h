// ToolError.h: the two ways a command of the tool fails. Both carry one line that says
// what went wrong and, where it helps, what to do about it.

#ifndef SERVERLIST_TOOLERROR_H
#define SERVERLIST_TOOLERROR_H

#include <stdexcept>
#include <string>

namespace serverlist {

// Something the tool tried failed: a library, a file, a database, a refused request.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// The command line or a session command asked for something that cannot be done as
// written; the usage is shown with it.
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

// Exit codes of the tool.
constexpr int kExitFailure = 1;  // a ToolError
constexpr int kExitUsage = 2;    // a UsageError or a malformed command line

}  // namespace serverlist

#endif  // SERVERLIST_TOOLERROR_H
