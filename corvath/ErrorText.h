// ErrorText.h: how the component puts values, names and engine messages into its error
// texts.
//
// An error text ends up as one trace line of the host, so whatever a database holds may
// not make it long, cut it short or break it into lines: a value or name is quoted with
// at most kQuoteLimit of its bytes, an engine's message with at most kMessageLimit, and
// every NUL and control byte is shown escaped (\x00, \x0a). Where bytes are left out the
// text says so and how many there were. Every error the component raises passes
// through Printable once more on its way out, so no text of any backend escapes the
// bound.

#ifndef CORVATH_ERRORTEXT_H
#define CORVATH_ERRORTEXT_H

#include <cstddef>
#include <string>

namespace corvath {

// The most bytes of one value or name that a message shows.
constexpr size_t kQuoteLimit = 200;
// The most bytes of an engine's own message, and of a whole error text.
constexpr size_t kMessageLimit = 2000;

// At most limit bytes of text (fewer when the cut would split a UTF-8 character), with
// NUL and control bytes written as \xNN; when bytes were left out, "... (N bytes)"
// follows, N being the length of the whole text.
std::string Printable(const char* text, size_t length, size_t limit);
inline std::string Printable(const std::string& text, size_t limit) {
  return Printable(text.data(), text.size(), limit);
}

// A value or name for a message: Printable within kQuoteLimit, between double quotes,
// the mark of a cut outside them ("abc"... (12000 bytes)).
std::string Quoted(const char* text, size_t length);
inline std::string Quoted(const std::string& text) { return Quoted(text.data(), text.size()); }

// The text of a procedure that ran past its time limit (QueryTimeoutSeconds), in where
// (a backend's Describe()), the same for every backend.
std::string RanOutOfTime(const std::string& procedure, const std::string& where,
                         unsigned limitSeconds);

}  // namespace corvath

#endif  // CORVATH_ERRORTEXT_H
