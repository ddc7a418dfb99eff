// Settings.cpp: reading the component's settings from the environment.

#include "Settings.h"

#include <cstdlib>

#include "ErrorText.h"

namespace corvath {

namespace {

// A procedure's time limit when the setting gives none.
constexpr unsigned kDefaultQueryTimeoutSeconds = 30;

// CORVATH_QUERY_TIMEOUT as it is now, and what QueryTimeoutSeconds makes of it.
struct QueryTimeout {
  const char* text = nullptr;  // null when unset
  unsigned seconds = kDefaultQueryTimeoutSeconds;
  bool number = true;    // false when the text is not a plain decimal number
  bool clamped = false;  // the number was above kMaxQueryTimeoutSeconds
};

QueryTimeout ReadQueryTimeout() {
  QueryTimeout setting;
  setting.text = std::getenv(kQueryTimeoutVariable);
  if (setting.text == nullptr || *setting.text == '\0') return setting;
  unsigned long long seconds = 0;
  for (const char* c = setting.text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      setting.number = false;
      return setting;
    }
    // Past the maximum the value is clamped, so the digits that follow cannot overflow it.
    if (seconds <= kMaxQueryTimeoutSeconds) seconds = seconds * 10 + unsigned(*c - '0');
  }
  setting.clamped = seconds > kMaxQueryTimeoutSeconds;
  setting.seconds = setting.clamped ? kMaxQueryTimeoutSeconds : static_cast<unsigned>(seconds);
  return setting;
}

}  // namespace

unsigned QueryTimeoutSeconds() { return ReadQueryTimeout().seconds; }

std::string QueryTimeoutNotice() {
  const QueryTimeout setting = ReadQueryTimeout();
  const std::string value = setting.text != nullptr
                                ? std::string(kQueryTimeoutVariable) + " " + Quoted(setting.text)
                                : "";
  if (!setting.number) {
    return value + " is not a whole number of seconds: the default limit of " +
           std::to_string(kDefaultQueryTimeoutSeconds) + " seconds applies";
  }
  if (setting.clamped) {
    return value + " is more than the longest limit: " + std::to_string(kMaxQueryTimeoutSeconds) +
           " seconds apply";
  }
  return std::string();
}

std::string SqliteDirectory() {
  const char* directory = std::getenv(kSqliteDirectoryVariable);
  return directory != nullptr ? directory : "";
}

}  // namespace corvath
