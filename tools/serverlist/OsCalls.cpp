#include "OsCalls.h"

#include <cstdio>
#include <iostream>

#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>

namespace serverlist::os {

std::string LibraryFileName(const std::string& name) { return "lib" + name + ".so"; }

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

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool ReadSecretFromTerminal(const std::string& prompt, std::string& secret) {
  // The controlling terminal, not standard input: a session may be reading its
  // commands from a pipe while the operator still types the password.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) {
    ::close(tty);
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON;
  (void)!::write(tty, prompt.data(), prompt.size());
  ::tcsetattr(tty, TCSAFLUSH, &quiet);
  secret.clear();
  char c = 0;
  while (::read(tty, &c, 1) == 1 && c != '\n') secret.push_back(c);
  ::tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  return true;
}

}  // namespace serverlist::os
