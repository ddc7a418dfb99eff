#include "host/OsCalls.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <streambuf>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace serverlist::os {

namespace {

// Writes one block of bytes to a file descriptor; false, with errno, when it cannot.
bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// std::cout's buffer: a block of bytes, written out when full or flushed. The first
// failure stays, with its error code; nothing is written after it.
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (Drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain(); }

 private:
  int Drain() {
    size_t size = static_cast<size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ != 0) return -1;
    if (size > 0 && !WriteAll(descriptor_, buffer_, size)) {
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return 0;
  }

  int descriptor_;
  int error_ = 0;
  char buffer_[1 << 16];
};

// The buffer lives as long as the process and is never destroyed: the iostreams flush
// std::cout at exit, after the program's own statics are gone, and that flush is what
// writes out the bytes still buffered then.
DescriptorBuffer& StandardOutputBuffer() {
  alignas(DescriptorBuffer) static unsigned char storage[sizeof(DescriptorBuffer)];
  static DescriptorBuffer* const buffer = new (storage) DescriptorBuffer(STDOUT_FILENO);
  return *buffer;
}

// The terminal whose echo the password prompt turned off, and its settings before, for a
// signal that ends the tool while it waits (Ctrl-C at the prompt): the operator's terminal
// must not be left without echo. Read only by the handler, set before it is installed.
volatile sig_atomic_t promptTerminal = -1;
termios promptSaved{};
constexpr int kPromptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void RestoreEchoAndEnd(int signal) {
  if (promptTerminal >= 0) ::tcsetattr(promptTerminal, TCSANOW, &promptSaved);
  // The signal then does what it would have done: it ends the tool.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// While it lives, the signals that end the tool first give the terminal its echo back.
class EchoRestoredOnSignal {
 public:
  EchoRestoredOnSignal(int tty, const termios& saved) {
    promptSaved = saved;
    promptTerminal = tty;
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndEnd;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      ::sigaction(kPromptSignals[i], &action, &previous_[i]);
    }
  }
  ~EchoRestoredOnSignal() {
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      ::sigaction(kPromptSignals[i], &previous_[i], nullptr);
    }
    promptTerminal = -1;
  }
  EchoRestoredOnSignal(const EchoRestoredOnSignal&) = delete;
  EchoRestoredOnSignal& operator=(const EchoRestoredOnSignal&) = delete;

 private:
  struct sigaction previous_[std::size(kPromptSignals)]{};
};

}  // namespace

void WriteStandardOutputDirectly() {
  std::fflush(stdout);
  std::cout.rdbuf(&StandardOutputBuffer());
}

int StandardOutputError() { return StandardOutputBuffer().Error(); }

std::string LibraryFileName(const std::string& name) { return "lib" + name + ".so." SLC_SOVERSION; }

void* OpenLibrary(const std::string& path, std::string& error) {
  // A name without a slash would go through the loader's search path; the tool always
  // means a file, so make a bare name explicit relative to the working directory.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void* OpenLibraryBySearch(const std::string& file, std::string& error) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void* FindSymbol(void* library, const char* name, std::string& error) {
  ::dlerror();
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "the symbol is null";
  }
  return symbol;
}

void CloseLibrary(void* library) { ::dlclose(library); }

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::string();
  std::string full(path, static_cast<size_t>(length));
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

bool ResolveIPv4(const std::string& host, uint8_t (&address)[4], std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int failed = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (failed != 0 || found == nullptr) {
    error = failed != 0 ? ::gai_strerror(failed) : "no address";
    return false;
  }
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &ipv4->sin_addr, sizeof address);
  ::freeaddrinfo(found);
  return true;
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool ReadSecretFromTerminal(const std::string& prompt, std::string& secret) {
  // The controlling terminal, not standard input: a session may be reading its
  // commands from a pipe while the operator still types the password.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  termios quiet{};
  bool silenced = ::tcgetattr(tty, &saved) == 0;
  std::optional<EchoRestoredOnSignal> restorer;
  if (silenced) {
    restorer.emplace(tty, saved);
    quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    // Echo goes off before the prompt shows, as the C library's own password reader does:
    // whatever is typed in answer to the prompt, however soon, is neither echoed nor
    // thrown away. Only what was typed before the prompt appeared is discarded.
    silenced = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  if (!silenced) {  // a password must never be asked with echo on
    ::close(tty);
    return false;
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  secret.clear();
  for (;;) {
    char c = 0;
    ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n') break;
    secret.push_back(c);
  }
  // Input typed after the line (commands of a session) stays for whoever reads next.
  ::tcsetattr(tty, TCSADRAIN, &saved);
  restorer.reset();
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  return true;
}

}  // namespace serverlist::os
