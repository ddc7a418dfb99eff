#include "OdbcConnectionString.h"

#include <cstdlib>

#include "ErrorText.h"

namespace corvath {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsHostAddress(const std::string& address) {
  if (address.empty()) return false;
  for (char c : address) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == ':' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// A text as one attribute value. Braced when it holds anything that could end the value
// or start another attribute, and bare otherwise: a bare value without those characters
// cannot change what the string says, and some drivers (PostgreSQL's) keep the braces of a
// database or user name as part of the name.
std::string AttributeText(const std::string& value) {
  bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ' &&
               value.find_first_of(";{}=") == std::string::npos;
  return plain ? value : BracedValue(value);
}

// Whether the name that begins at templateText[at] and ends before end is the whole value
// of its attribute: '=' before it and ';' or the end after it, blanks aside.
bool IsWholeValue(const std::string& templateText, size_t at, size_t end) {
  if (at == 0) return false;
  size_t before = templateText.find_last_not_of(' ', at - 1);
  size_t after = templateText.find_first_not_of(' ', end);
  return before != std::string::npos && templateText[before] == '=' &&
         (after == std::string::npos || templateText[after] == ';');
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Calls visit(name, value) for each attribute of an ODBC connection string, in order:
// the name in upper case without blanks, the value unbraced. Stops when visit answers
// true, and answers whether it did.
template <class Visit>
bool ForEachAttribute(const std::string& text, Visit visit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t equals = text.find('=', at);
    if (equals == std::string::npos) return false;
    std::string name;
    for (size_t i = at; i < equals; ++i) {
      if (text[i] != ' ') name += AsciiUpper(text[i]);
    }
    size_t start = equals + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    size_t end;
    std::string found;
    if (start < text.size() && text[start] == '{') {
      size_t i = start + 1;
      for (; i < text.size(); ++i) {
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            found += '}';
            ++i;
            continue;
          }
          break;
        }
        found += text[i];
      }
      end = text.find(';', i);
    } else {
      end = text.find(';', start);
      found = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!found.empty() && found.back() == ' ') found.pop_back();
    }
    if (visit(name, found, start < text.size() && text[start] == '{')) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  return false;
}

// The value of the attribute key (matched ignoring case) in an ODBC connection string,
// unbraced; false when there is none.
bool AttributeValue(const std::string& text, const std::string& key, std::string& value) {
  return ForEachAttribute(text, [&](const std::string& name, const std::string& found, bool) {
    if (name != key) return false;
    value = found;
    return true;
  });
}

}  // namespace

std::string BracedValue(const std::string& value) {
  std::string braced = "{";
  for (char c : value) {
    if (c == '}') braced += '}';
    braced += c;
  }
  return braced + '}';
}

std::string ServerTemplate(const char* setting, bool windows) {
  if (setting != nullptr && *setting != '\0') return setting;
  return windows ? kWindowsDefaultTemplate : "";
}

std::string ServerTemplate() {
#if defined(_WIN32)
  return ServerTemplate(std::getenv("CORVATH_ODBC"), true);
#else
  return ServerTemplate(std::getenv("CORVATH_ODBC"), false);
#endif
}

bool BuildConnectionString(const std::string& templateText, const ConnectionSettings& settings,
                           std::string& connection, std::string& reason) {
  connection.clear();
  for (size_t i = 0; i < templateText.size(); ++i) {
    char c = templateText[i];
    if (c != '$' || i + 1 >= templateText.size() || !IsNameCharacter(templateText[i + 1])) {
      connection += c;
      continue;
    }
    size_t end = i + 1;
    while (end < templateText.size() && IsNameCharacter(templateText[end])) ++end;
    std::string name = templateText.substr(i + 1, end - i - 1);
    if (name == "ADDRESS") {
      if (!IsHostAddress(settings.address)) {
        reason = "the address " + Quoted(settings.address) +
                 " is not a host address (letters, digits, '.', ':' and '-')";
        return false;
      }
      connection += settings.address;
    } else if (name == "PORT") {
      connection += std::to_string(settings.port);
    } else if (name == "DATABASE") {
      connection += AttributeText(settings.textA);
    } else if (name == "USER") {
      connection += AttributeText(settings.textB);
    } else if (name == "PASSWORD") {
      // Always braced: a driver may read a bare value its own way (PostgreSQL's decodes
      // %XX and '+' in it), and braces are the one form that drivers take as it is.
      if (!IsWholeValue(templateText, i, end)) {
        reason =
            "the ODBC connection string of CORVATH_ODBC has $PASSWORD inside an attribute "
            "value; it must be the whole value (PWD=$PASSWORD), so that the password reaches "
            "the driver as it was given";
        return false;
      }
      connection += BracedValue(settings.textC);
    } else {
      reason = "the ODBC connection string of CORVATH_ODBC names $" + name +
               ", which is none of $ADDRESS, $PORT, $DATABASE, $USER and $PASSWORD";
      return false;
    }
    i = end - 1;
  }
  return true;
}

std::string DescribeTemplate(const std::string& templateText) {
  std::string value;
  if (AttributeValue(templateText, "DRIVER", value)) return "ODBC driver " + Quoted(value);
  if (AttributeValue(templateText, "DSN", value)) return "ODBC data source " + Quoted(value);
  return "an ODBC source";
}

std::string EmptiedValuesHint(const std::string& templateText) {
  for (const char* name : {"$ADDRESS", "$PORT", "$DATABASE", "$USER", "$PASSWORD"}) {
    if (templateText.find(name) != std::string::npos) return std::string();
  }
  std::string empty;
  ForEachAttribute(templateText,
                   [&](const std::string& name, const std::string& value, bool braced) {
                     if (value.empty() && !braced && !name.empty()) {
                       empty += (empty.empty() ? "" : ", ") + name.substr(0, 40);
                     }
                     return false;
                   });
  if (empty.empty()) return std::string();
  return "CORVATH_ODBC names none of $ADDRESS, $PORT, $DATABASE, $USER and $PASSWORD and leaves " +
         empty +
         " empty: the shell that set it has likely replaced each $NAME with nothing (write the "
         "value in single quotes)";
}

}  // namespace corvath
