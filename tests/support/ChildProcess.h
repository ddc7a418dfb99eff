// ChildProcess.h: runs a program as a user would, with a given standard input, working
// directory and environment, and hands back what it wrote and how it ended. Tests of
// the shipped programs drive them through this, never through their sources. A test
// program compiles support/ChildProcess.cpp in (it is kept out of slc_test_support,
// whose allocation counting would come along with it).

#ifndef SERVERLISTCENTER_TESTS_CHILDPROCESS_H
#define SERVERLISTCENTER_TESTS_CHILDPROCESS_H

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;    // everything written to standard output
  std::string err;    // everything written to standard error

  // The first line of standard error, without its newline.
  std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

struct ProcessOptions {
  std::string input;             // standard input, in full
  std::string workingDirectory;  // empty: the test's own
  // Variables to set (a value) or remove (nullopt) for the child; the rest is inherited.
  std::map<std::string, std::optional<std::string>> environment;
};

// The lines of a program's output, without their newlines.
std::vector<std::string> OutputLines(const std::string& text);

// Runs argv[0] (a path) with the arguments that follow it and waits for it to end.
// Output goes through files, so a program that writes much cannot block on a pipe.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const ProcessOptions& options = ProcessOptions());

#endif  // SERVERLISTCENTER_TESTS_CHILDPROCESS_H
