/*
 * Runs a child program with prepared input and collects its output once it has ended. RunProcess
 * puts the input in one temporary file and gives the child two more for its output streams, then
 * forks, executes and waits. The output is read back only after the wait, and the files are
 * removed on return or on a throw.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// A temporary file, removed when done.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/slc-process-XXXXXX";
    // mkstemp overwrites the X's in place, so path_ then names the file that Read and the
    // destructor use.
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("cannot create a temporary file");
  }
  ~TemporaryFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  std::string Read() const {
    // Opens the file anew to read from its start, since fd_ shares its offset with the child's
    // writes.
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("RunProcess needs a program");
  TemporaryFile input, out, err;
  // The child inherits this descriptor's offset, so after the write it must go back to 0, or the
  // program would meet the end of its input at once.
  if (::write(input.fd(), options.input.data(), options.input.size()) !=
      static_cast<ssize_t>(options.input.size())) {
    throw std::runtime_error("cannot write the standard input of " + argv[0]);
  }
  ::lseek(input.fd(), 0, SEEK_SET);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start " + argv[0]);
  if (child == 0) {
    // The test programs run one thread, so the child may set its environment here.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    for (const auto& [name, value] : options.environment) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::dup2(input.fd(), STDIN_FILENO);
    ::dup2(out.fd(), STDOUT_FILENO);
    ::dup2(err.fd(), STDERR_FILENO);
    // No controlling terminal is inherited as standard input; a program that asks for
    // a password sees none, as under CI.
    ::setsid();
    ::execv(args[0], args.data());
    // Reached only when execv fails. _exit runs no destructors; a return or throw here would
    // unlink the parent's files through the child's copies.
    _exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ProcessResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out.Read();
  result.err = err.Read();
  return result;
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty line, but an empty line inside the text is kept: "a\n\nb\n"
  // gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
