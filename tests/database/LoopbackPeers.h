// LoopbackPeers.h: peers of the test's own on 127.0.0.1 that a database driver connects to
// as it would to a server, for what a real server is not made to do: a peer that speaks
// just enough of PostgreSQL's protocol to take a login and then misbehave, and a proxy to
// a real server that stops passing anything on in the middle of a procedure. Both work
// on Linux and on Windows (under wine, where the driver is this machine's own).
//
// Each serves from threads of its own until it is destroyed, which closes every
// connection it holds, so that a client still waiting on one gets an end.

#ifndef SERVERLISTCENTER_TESTS_DATABASE_LOOPBACKPEERS_H
#define SERVERLISTCENTER_TESTS_DATABASE_LOOPBACKPEERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dbtest {

// A listening socket on 127.0.0.1 at a free port, and the connections it accepted, each
// served by a thread of its own.
class LoopbackListener {
 public:
  LoopbackListener();
  virtual ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t Port() const { return port_; }
  // How many connections were accepted so far.
  size_t Accepted() const { return accepted_; }
  // For tests that count what the process holds: the kernel's ids of the peer's own threads
  // (the acceptor and every thread that served a connection, ended or not; Linux only, empty
  // elsewhere), and how many sockets the peer holds (the listening one aside).
  std::vector<long> ThreadIds() const;
  size_t Held() const;

 protected:
  // Serves one accepted connection (socket) until it ends or Stopping(). The socket is
  // closed after Stop, not by Serve.
  virtual void Serve(intptr_t socket) = 0;
  bool Stopping() const { return stopping_; }
  // Begins accepting; called by the derived class once it is ready.
  void Listen();
  // Ends accepting, closes every socket and waits for the threads. Called by the derived
  // class's destructor.
  void Stop();
  // Connections that Serve opens itself, closed with the accepted ones.
  void Keep(intptr_t socket);

 private:
  intptr_t listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<intptr_t> sockets_;
  std::vector<std::thread> threads_;
  std::vector<long> threadIds_;
  std::thread acceptor_;
};

// A peer that takes a client's connection and PostgreSQL startup message and then does
// what it is told.
class FakePostgresServer : public LoopbackListener {
 public:
  enum class Behaviour {
    kSilent,             // takes the connection and never answers
    kSilentAfterLogin,   // lets the login in ("ready for a query") and never answers again
    kEchoesThePassword,  // asks for the password in the clear and refuses the login with
                         // message, in which $PASSWORD stands for the password received
  };
  explicit FakePostgresServer(Behaviour behaviour, std::string message = "");
  ~FakePostgresServer() override;

  // The passwords that clients sent, in order.
  std::vector<std::string> Passwords() const;

 private:
  void Serve(intptr_t socket) override;

  const Behaviour behaviour_;
  const std::string message_;
  mutable std::mutex mutex_;
  std::vector<std::string> passwords_;
};

// A proxy to a server at 127.0.0.1:port that passes everything on until a client sends
// the text trigger: from then on it passes nothing more on that connection, in either
// direction, and with kEverything it passes nothing on any new connection either, as a
// server whose processes were all stopped. Thaw() passes everything on again.
class FreezingProxy : public LoopbackListener {
 public:
  enum class Scope { kTheConnection, kEverything };
  FreezingProxy(uint16_t port, std::string trigger, Scope scope);
  ~FreezingProxy() override;

  // Whether a client sent the trigger.
  bool Frozen() const { return frozen_; }
  void Thaw();

 private:
  void Serve(intptr_t socket) override;
  // Waits while the connection (one that saw the trigger, when own) is held.
  void WaitWhileHeld(bool own);

  const uint16_t port_;
  const std::string trigger_;
  const Scope scope_;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> thawed_{false};
  std::mutex mutex_;
  std::condition_variable thawing_;
};

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_DATABASE_LOOPBACKPEERS_H
