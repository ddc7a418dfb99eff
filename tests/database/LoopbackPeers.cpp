#include "LoopbackPeers.h"

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace dbtest {

namespace {

#if defined(_WIN32)
using Native = SOCKET;
using PollEntry = WSAPOLLFD;
const Native kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;
constexpr int kBoth = SD_BOTH;
void CloseSocket(Native socket) { ::closesocket(socket); }
int Poll(PollEntry* entries, unsigned long count, int ms) { return ::WSAPoll(entries, count, ms); }
// The static local makes WSAStartup run once per process, however many listeners are made.
void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("winsock does not start");
}
#else
using Native = int;
using PollEntry = pollfd;
const Native kNoSocket = -1;
// Without this flag, sending to a connection the client has already closed would raise SIGPIPE and
// end the test program.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kBoth = SHUT_RDWR;
void CloseSocket(Native socket) { ::close(socket); }
int Poll(PollEntry* entries, unsigned long count, int ms) {
  return ::poll(entries, static_cast<nfds_t>(count), ms);
}
void StartSockets() {}
#endif

// The header holds sockets as intptr_t, so that it needs no platform socket headers; this turns
// them back.
Native AsNative(intptr_t socket) { return static_cast<Native>(socket); }

// How often a waiting thread looks whether its peer is being destroyed.
constexpr int kLookMs = 50;

// Waits for socket to be readable; false when the peer is stopping first.
template <class Stopping>
bool AwaitReadable(Native socket, Stopping stopping) {
  while (!stopping()) {
    PollEntry entry{};
    entry.fd = socket;
    entry.events = POLLIN;
    // A timeout (0) and a failed poll (negative) both lead back to the stopping check. An error or
    // hang-up on the socket also counts as readable, and the recv or accept that follows reports
    // it.
    if (Poll(&entry, 1, kLookMs) > 0) return true;
  }
  return false;
}

// Reads exactly size bytes; false at the end of the connection or when stopping.
template <class Stopping>
bool ReadExactly(Native socket, char* data, size_t size, Stopping stopping) {
  while (size > 0) {
    if (!AwaitReadable(socket, stopping)) return false;
    // TCP may deliver a message in pieces, so the loop goes on from wherever the last recv ended.
    int got = ::recv(socket, data, static_cast<int>(size), 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Gives up silently when the connection fails; callers learn of it from their next read.
void SendAll(Native socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    int put = ::send(socket, data.data() + sent, static_cast<int>(data.size() - sent), kNoSignal);
    if (put <= 0) return;
    sent += static_cast<size_t>(put);
  }
}

uint32_t ReadBigEndian(const char* bytes) {
  // Through plain char, a byte of 0x80 or more could be sign-extended and spoil the higher bits.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A message of the server's protocol: its type, its length and its body.
std::string Message(char type, const std::string& body) {
  // The length counts its own four bytes but not the type byte: 'Z' with the body "I" is sent with
  // length 5.
  return type + BigEndian(static_cast<uint32_t>(body.size() + 4)) + body;
}

// Returns kNoSocket on failure; otherwise the caller must see that the socket gets closed.
Native ConnectTo(uint16_t port) {
  Native socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (socket != kNoSocket &&
      ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(socket);
    socket = kNoSocket;
  }
  return socket;
}

}  // namespace

// The port is left at 0 in the bind, so the system picks a free one, and getsockname reads it back
// for Port(). Connections are accepted only after Listen.
LoopbackListener::LoopbackListener() {
  StartSockets();
  Native listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == kNoSocket ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != kNoSocket) CloseSocket(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  listener_ = static_cast<intptr_t>(listener);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { Stop(); }

namespace {
// The kernel's id of the calling thread, which /proc/self/task lists; 0 where there is none.
long ThisThreadId() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<long>(::syscall(SYS_gettid));
#endif
}
}  // namespace

void LoopbackListener::Listen() {
  // Each thread is known by its id before anyone can count it: the thread that makes it waits
  // until the new one has told its id.
  std::promise<long> acceptorId;
  std::future<long> told = acceptorId.get_future();
  acceptor_ = std::thread([this, &acceptorId] {
    acceptorId.set_value(ThisThreadId());
    const Native listener = AsNative(listener_);
    while (AwaitReadable(listener, [this] { return Stopping(); })) {
      Native accepted = ::accept(listener, nullptr, nullptr);
      if (accepted == kNoSocket) continue;
      ++accepted_;
      std::promise<long> servingId;
      std::future<long> id = servingId.get_future();
      std::thread serving([this, accepted, &servingId] {
        // The id must be told before Serve starts: the acceptor may be waiting for it with mutex_
        // held, and Serve may need that same mutex for Keep.
        servingId.set_value(ThisThreadId());
        Serve(static_cast<intptr_t>(accepted));
      });
      // accepted_ has already been raised, so Accepted() can briefly run ahead of Held().
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(static_cast<intptr_t>(accepted));
      threadIds_.push_back(id.get());
      threads_.push_back(std::move(serving));
    }
  });
  std::lock_guard<std::mutex> lock(mutex_);
  threadIds_.push_back(told.get());
}

std::vector<long> LoopbackListener::ThreadIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
#if defined(_WIN32)
  return {};
#else
  return threadIds_;
#endif
}

size_t LoopbackListener::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sockets_.size();
}

void LoopbackListener::Keep(intptr_t socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_.push_back(socket);
}

void LoopbackListener::Stop() {
  // The derived destructor stops first and the base destructor calls again; the exchange turns the
  // second call into nothing.
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  // No thread is made any more: the acceptor has ended.
  for (std::thread& thread : threads_) thread.join();
  // Sockets are closed after the joins, since a serving thread could otherwise use a descriptor
  // number that the system has given to something else. With the threads gone, the lists need no
  // lock.
  for (intptr_t socket : sockets_) {
    ::shutdown(AsNative(socket), kBoth);
    CloseSocket(AsNative(socket));
  }
  CloseSocket(AsNative(listener_));
}

FakePostgresServer::FakePostgresServer(Behaviour behaviour, std::string message)
    : behaviour_(behaviour), message_(std::move(message)) {
  // Comes after the members are set, as a serving thread reads behaviour_ and message_.
  Listen();
}

FakePostgresServer::~FakePostgresServer() { Stop(); }

std::vector<std::string> FakePostgresServer::Passwords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passwords_;
}

void FakePostgresServer::Serve(intptr_t handle) {
  const Native socket = AsNative(handle);
  auto stopping = [this] { return Stopping(); };
  char ignored[4096];
  // Reading on without answering keeps the connection open and notices when the client leaves.
  auto ignoreTheRest = [&] {
    while (AwaitReadable(socket, stopping) && ::recv(socket, ignored, sizeof ignored, 0) > 0) {
    }
  };
  if (behaviour_ == Behaviour::kSilent) return ignoreTheRest();
  // A request for an encrypted connection (SSL or GSSAPI: 8 bytes) is refused with 'N';
  // then comes the startup message.
  for (;;) {
    char length[4];
    if (!ReadExactly(socket, length, 4, stopping)) return;
    uint32_t size = ReadBigEndian(length);
    // The length includes itself, and a protocol code of four bytes must follow, hence at least 8.
    // The upper bound keeps stray bytes from causing a huge allocation.
    if (size < 8 || size > 10000) return;
    std::string body(size - 4, '\0');
    if (!ReadExactly(socket, &body[0], body.size(), stopping)) return;
    const uint32_t code = ReadBigEndian(body.data());
    if (size == 8 && (code == 80877103 || code == 80877104)) {
      SendAll(socket, "N");
      // A client may ask for one kind of encryption, be refused, and then ask for the other before
      // its startup message.
      continue;
    }
    break;
  }
  if (behaviour_ == Behaviour::kSilentAfterLogin) {
    // Authenticated, the key of a cancel, ready for a query; and then nothing.
    SendAll(socket, Message('R', BigEndian(0u)) + Message('K', BigEndian(1u) + BigEndian(2u)) +
                        Message('Z', "I"));
  } else {
    SendAll(socket, Message('R', BigEndian(3u)));  // the password, in the clear
    char header[5];
    if (!ReadExactly(socket, header, 5, stopping) || header[0] != 'p') return;
    std::string body(ReadBigEndian(header + 1) - 4, '\0');
    if (!ReadExactly(socket, &body[0], body.size(), stopping)) return;
    // The password arrives with a terminating zero byte, which is cut off here.
    const std::string password = body.substr(0, body.find('\0'));
    {
      // This mutex_ is the class's own, apart from the base's private one, and guards passwords_.
      std::lock_guard<std::mutex> lock(mutex_);
      passwords_.push_back(password);
    }
    std::string text = message_;
    // The search resumes behind the inserted password, so a password that itself contains
    // $PASSWORD is not expanded again, which would never end.
    for (size_t at = text.find("$PASSWORD"); at != std::string::npos;
         at = text.find("$PASSWORD", at + password.size())) {
      text.replace(at, 9, password);
    }
    // Each field is a type letter, its text and a zero byte; one more zero byte ends the list. The
    // zeros are appended as characters because a C string literal would be cut at the first one.
    const std::string fields =
        std::string("SFATAL") + '\0' + "VFATAL" + '\0' + "C28P01" + '\0' + "M" + text + '\0' + '\0';
    SendAll(socket, Message('E', fields));
  }
  // Whatever else the client sends goes unanswered.
  ignoreTheRest();
}

FreezingProxy::FreezingProxy(uint16_t port, std::string trigger, Scope scope)
    : port_(port), trigger_(std::move(trigger)), scope_(scope) {
  Listen();
}

FreezingProxy::~FreezingProxy() { Stop(); }

// Lasts for good: after it the trigger is no longer looked for, while Frozen() stays true.
void FreezingProxy::Thaw() {
  std::lock_guard<std::mutex> lock(mutex_);
  thawed_ = true;
  thawing_.notify_all();
}

void FreezingProxy::WaitWhileHeld(bool own) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A connection that sent the trigger is held in either scope, others only with kEverything once
  // frozen_ is set. Stop does not notify thawing_, so the timed wait is what lets a held thread
  // see Stopping().
  while (!thawed_ && !Stopping() && (own || (scope_ == Scope::kEverything && frozen_))) {
    thawing_.wait_for(lock, std::chrono::milliseconds(kLookMs));
  }
}

void FreezingProxy::Serve(intptr_t handle) {
  const Native client = AsNative(handle);
  // With kEverything frozen, a new client is accepted but no connection to the server is opened
  // for it until the thaw.
  WaitWhileHeld(false);
  const Native server = ConnectTo(port_);
  if (server == kNoSocket) {
    ::shutdown(client, kBoth);
    return;
  }
  // Handed to the base so that Stop closes it; a relayed connection therefore counts twice in
  // Held().
  Keep(static_cast<intptr_t>(server));
  std::string seen;  // the client's latest bytes, for a trigger split over two reads
  bool own = false;  // this connection sent the trigger
  char buffer[16384];
  while (!Stopping()) {
    WaitWhileHeld(own);
    if (Stopping()) break;
    PollEntry entries[2] = {};
    entries[0].fd = client;
    entries[0].events = POLLIN;
    entries[1].fd = server;
    entries[1].events = POLLIN;
    if (Poll(entries, 2, kLookMs) <= 0) continue;
    // Another connection may have frozen the proxy during the poll; the unread bytes stay in the
    // sockets until the thaw.
    if (!thawed_ && scope_ == Scope::kEverything && frozen_) continue;  // held from now on
    bool ended = false;
    for (int i = 0; i < 2 && !ended; ++i) {
      // A hang-up or error is read as well, so that recv reports the end.
      if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const Native from = i == 0 ? client : server;
      int got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ended = true;
        break;
      }
      std::string data(buffer, static_cast<size_t>(got));
      if (i == 0 && !thawed_) {
        seen += data;
        if (seen.find(trigger_) != std::string::npos) {
          // frozen_ is set before the wait, so a test can see Frozen() while the trigger's bytes
          // are still held back. This thread relays both directions, so its wait stops the
          // server's answers too.
          frozen_ = own = true;
          WaitWhileHeld(own);  // what it sent goes on only once thawed
        }
        // A tail as long as the trigger is enough: for the trigger "ABCD", the reads "xxAB" and
        // "CDyy" leave "xxAB" and then "xxABCDyy", where it is found.
        if (seen.size() > trigger_.size()) seen.erase(0, seen.size() - trigger_.size());
      }
      SendAll(i == 0 ? server : client, data);
    }
    if (ended) break;
  }
  // Either side's end ends the other's, so that a client waiting for it gets it.
  ::shutdown(client, kBoth);
  ::shutdown(server, kBoth);
}

}  // namespace dbtest
