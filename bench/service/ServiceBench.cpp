// service_bench: `serverlist serve` beside nginx serving the same bytes as static files,
// both measured with wrk on loopback in the same run, from the same number of pinned
// cores; it prints one table (and with --markdown replaces the service's measured block of
// docs/PERFORMANCE.md).
//
//   service_bench --serverlist=PATH [--server-cores=13,14] [--wrk-cores=10,11,12]
//                 [--client-cores=9] [--redis-cores=8] [--peer-cores=6,7] [--rate=10000]
//                 [--seconds=5] [--rounds=5] [--idle=10000]
//                 [--streams=100] [--markdown=FILE] [--command=TEXT] [--smoke]
//
// The rows:
//   1. GET of a region's list, answered from the list the service keeps built, against
//      nginx's GET of a file holding the same bytes.
//   2. PUT .../online with keep-alive, each request a new count, against the same nginx
//      GET.
//   3. Row 2 again while 10,000 idle keep-alive connections and 100 event streams are open
//      (every stream reads every event), with the service's resident memory beyond what it
//      held with the catalogue loaded and the servers registered.
//   4. During row 3: how long an event takes to reach a stream, from the moment a probe
//      client sends the PUT that causes it to the moment the event's bytes arrive.
//   5. Row 2's PUTs through the first of three instances that share the live list through
//      a redis-server of the bench's own, against row 2 of the same round; with the Redis
//      commands per update that instance counted (and Redis's own count beside it).
//   6. A paced load of --rate changes a second through the three, each of the 24
//      connections one request at a time, while the probe sends its PUTs to the first:
//      the time until the change's event has reached a stream on each of the other two
//      (an instance announces a change once its list center holds it); and Redis's
//      commands per change meanwhile, from its INFO commandstats.
// Each round measures every case once, nginx and the service alternating, so that noise
// from the machine falls on both; the table shows the median of the rounds and the range.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string serverlist;
  std::string serverCores = "13,14";
  std::string wrkCores = "10,11,12";
  std::string clientCores = "9";
  std::string redisCores = "8";   // the bench's redis-server
  std::string peerCores = "6,7";  // the second and third instance sharing the list
  double rate = 10000;            // changes a second of the paced load
  int seconds = 5;
  int rounds = 5;
  int idle = 10000;
  int streams = 100;
  std::string markdown;
  std::string command;
  bool smoke = false;
};

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::vector<int> Cores(const std::string& list) {
  std::vector<int> cores;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) cores.push_back(std::stoi(item));
  if (cores.empty()) Fail("no cores in '" + list + "'");
  return cores;
}

void Pin(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : Cores(list)) CPU_SET(core, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) Fail("cannot pin to cores " + list);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program started in the background, on the given cores, its output in a file.
struct Child {
  pid_t pid = -1;
  std::string output;

  void Start(const std::vector<std::string>& argv, const std::string& cores,
             const std::string& directory, const std::string& outputFile,
             const std::map<std::string, std::string>& environment = {}) {
    output = outputFile;
    pid = fork();
    if (pid < 0) Fail("cannot fork");
    if (pid == 0) {
      Pin(cores);
      if (chdir(directory.c_str()) != 0) _exit(126);
      int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      // None of this program's connections goes along: wrk, for one, handles only
      // descriptors below a bound of its own.
      close_range(3, ~0U, 0);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    Wait();
  }
  ~Child() { Stop(); }
};

// Runs a program to its end and returns what it printed.
std::string Run(const std::vector<std::string>& argv, const std::string& cores,
                const std::string& directory, const std::string& outputFile) {
  Child child;
  child.Start(argv, cores, directory, outputFile);
  int status = child.Wait();
  std::string text = Slurp(outputFile);
  if (status != 0) Fail(argv[0] + " failed (" + std::to_string(status) + "): " + text);
  return text;
}

// A port that nothing listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Fail("cannot find a free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("cannot make a socket: " + std::string(strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("cannot connect to port " + std::to_string(port) + ": " + strerror(errno));
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) Fail("send failed");
    sent += static_cast<size_t>(n);
  }
}

// One HTTP/1.1 exchange on a connection: the answer's status and body.
std::pair<int, std::string> Exchange(int fd, const std::string& request) {
  SendAll(fd, request);
  std::string data;
  char buffer[65536];
  for (;;) {
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t at = data.find("Content-Length: ");
      size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
      if (data.size() >= end + 4 + length) {
        return {std::stoi(data.substr(9, 3)), data.substr(end + 4, length)};
      }
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) Fail("the connection ended before the answer");
    data.append(buffer, static_cast<size_t>(n));
  }
}

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string Put(const std::string& path, const std::string& body) {
  return "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The kinds the sample catalogue's region 1 offers, and the servers registered in them.
const int kKinds[] = {101, 102, 201, 202, 401, 402};
constexpr int kServersPerKind = 8;
constexpr int kProbeKind = 201;
constexpr int kProbeServer = 999;
// Connections of the paced load, spread over the three sharing instances.
constexpr int kPacedConnections = 24;

double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct WrkResult {
  double requests = 0;  // per second
  double p99 = 0;       // seconds
};

// A wrk duration ("812.00us", "1.52ms", "2.01s", "1.00m") in seconds.
double Seconds(const std::string& text) {
  size_t unit = 0;
  double value = std::stod(text, &unit);
  std::string suffix = text.substr(unit);
  if (suffix == "us") return value / 1e6;
  if (suffix == "ms") return value / 1e3;
  if (suffix == "s") return value;
  if (suffix == "m") return value * 60;
  if (suffix == "h") return value * 3600;
  Fail("wrk printed a duration of an unknown unit: " + text);
}

class Bench {
 public:
  explicit Bench(Options options) : o_(std::move(options)) {}

  void Prepare() {
    char pattern[] = "/tmp/slc-service-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("cannot make a scratch directory");
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);  // nginx's workers, as an unprivileged user, read www/
    Run({o_.serverlist, "create-sample", "--force"}, o_.clientCores, dir_, dir_ + "/create.log");
    servicePort_ = StartService(service_, {}, o_.serverCores, "service.log");
    for (int kind : kKinds) {
      for (int server = 1; server <= kServersPerKind; ++server) {
        servers_.push_back(std::to_string(kind) + "/" + std::to_string(server));
      }
    }
    int fd = Connect(servicePort_);
    RegisterAll(fd);
    body_ = Exchange(fd, Get("/v1/regions/1")).second;
    close(fd);
    baselineMiB_ = ResidentMiB(service_.pid);

    mkdir((dir_ + "/www").c_str(), 0755);
    std::ofstream(dir_ + "/www/region-1.json", std::ios::binary) << body_;
    chmod((dir_ + "/www/region-1.json").c_str(), 0644);
    for (int attempt = 0; attempt < 20 && nginx_.pid <= 0; ++attempt) {
      nginxPort_ = FreePort();
      StartNginx();
    }
    if (nginx_.pid <= 0) Fail("nginx found no free port");
    int check = Connect(nginxPort_);
    if (Exchange(check, Get("/region-1.json")).second != body_) {
      Fail("nginx does not serve the same bytes");
    }
    close(check);

    std::ofstream script(dir_ + "/online.lua");
    script << "-- Each request sets another count on one of the registered servers.\n"
              "local servers = {";
    for (const std::string& s : servers_) script << "\"" << s << "\",";
    script << "}\n"
              "local threads = 0\n"
              "function setup(thread) thread:set(\"id\", threads); threads = threads + 1 end\n"
              "local counter = 0\n"
              "function init(args) counter = id end\n"
              "function request()\n"
              "  counter = counter + 16\n"
              "  local server = servers[math.floor(counter / 16) % #servers + 1]\n"
              "  return wrk.format(\"PUT\", \"/v1/servers/\" .. server .. \"/online\",\n"
              "    {[\"Content-Type\"] = \"application/json\"}, '{\"onlineCount\":' .. counter .. "
              "'}')\n"
              "end\n";
  }

  WrkResult Wrk(int port, const std::string& path, bool puts) {
    std::vector<int> cores = Cores(o_.wrkCores);
    std::vector<std::string> argv = {"wrk",
                                     "-t",
                                     std::to_string(cores.size()),
                                     "-c",
                                     std::to_string(16 * cores.size()),
                                     "-d",
                                     std::to_string(o_.seconds) + "s",
                                     "--latency"};
    if (puts) argv.insert(argv.end(), {"-s", dir_ + "/online.lua"});
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    std::string out = Run(argv, o_.wrkCores, dir_, dir_ + "/wrk.log");
    if (out.find("Non-2xx") != std::string::npos ||
        out.find("Socket errors") != std::string::npos) {
      Fail("wrk saw failed requests:\n" + out);
    }
    WrkResult result;
    size_t at = out.find("Requests/sec:");
    if (at == std::string::npos) Fail("wrk printed no rate:\n" + out);
    result.requests = std::stod(out.substr(at + 13));
    // The 99th percentile's line of the distribution; the thread statistics above it
    // hold percentages too ("89.99%").
    at = out.find("Latency Distribution");
    if (at != std::string::npos) at = out.find(" 99%", at);
    if (at == std::string::npos) Fail("wrk printed no latency distribution:\n" + out);
    std::stringstream line(out.substr(at + 4));
    std::string value;
    line >> value;
    result.p99 = Seconds(value);
    return result;
  }

  // Opens the idle connections and the streams, and reads the streams until Close.
  void OpenCrowd() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int i = 0; i < o_.idle; ++i) {
      int fd = Connect(servicePort_);
      SendAll(fd, Get("/healthz"));
      idle_.push_back(fd);
    }
    char buffer[4096];
    for (int fd : idle_) {  // each answered once, then left open
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) Fail("an idle connection was closed");
    }
    for (int i = 0; i < o_.streams; ++i) streams_.push_back(OpenStream(servicePort_));
    StartReader(1);
  }

  // One event stream on each of the other two instances sharing the list through Redis,
  // which the probe's events must reach both of.
  void OpenSharedStreams() {
    streams_ = {OpenStream(sharedPorts_[1]), OpenStream(sharedPorts_[2])};
    StartReader(2);
  }

  void CloseCrowd() {
    reading_ = false;
    reader_.join();
    if (!readerFailure_.empty()) Fail(readerFailure_);
    for (int fd : streams_) close(fd);
    for (int fd : idle_) close(fd);
    streams_.clear();
    idle_.clear();
  }

  // Sends PUTs of the probe server's count to the service on port now and then, noting
  // when each was sent; the reader notes when its event has arrived on every tracked
  // stream.
  void Probe(std::atomic<bool>& running, int port) {
    int fd = Connect(port);
    uint64_t count = 1000000;
    while (running) {
      ++count;
      {
        std::lock_guard<std::mutex> lock(probeMutex_);
        sent_[count] = Clock::now();
      }
      auto began = Clock::now();
      auto answer = Exchange(fd, Put("/v1/servers/" + std::to_string(kProbeKind) + "/" +
                                         std::to_string(kProbeServer) + "/online",
                                     "{\"onlineCount\":" + std::to_string(count) + "}"));
      if (answer.first != 200) Fail("the probe's PUT was answered " + std::to_string(answer.first));
      {
        std::lock_guard<std::mutex> lock(probeMutex_);
        answered_.push_back(std::chrono::duration<double>(Clock::now() - began).count());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
  }

  // The probe's figures since the last call: when each event arrived after its PUT was
  // sent, and how long each PUT took to be answered.
  std::pair<std::vector<double>, std::vector<double>> TakeLatencies() {
    std::lock_guard<std::mutex> lock(probeMutex_);
    std::pair<std::vector<double>, std::vector<double>> taken;
    taken.first.swap(latencies_);
    taken.second.swap(answered_);
    sent_.clear();
    return taken;
  }

  // The same service three times over, its live list shared through a redis-server of
  // the bench's own: the first instance on the service's cores, so that its PUT row
  // compares with the service's, the other two and Redis on cores of their own.
  void PrepareShared() {
    StartRedis();
    const std::vector<std::string> redis = {"--redis", "127.0.0.1:" + std::to_string(redisPort_)};
    sharedPorts_[0] = StartService(shared_[0], redis, o_.serverCores, "shared-1.log");
    sharedPorts_[1] = StartService(shared_[1], redis, o_.peerCores, "shared-2.log");
    sharedPorts_[2] = StartService(shared_[2], redis, o_.peerCores, "shared-3.log");
    int fd = Connect(sharedPorts_[0]);
    RegisterAll(fd);
    close(fd);
  }

  // What one instance sharing the list counted of its work with Redis (its /metrics).
  struct SharedCounters {
    double commands = 0;  // every command it sent
    double reads = 0;     // of them, the XREADs that follow the stream
    double stored = 0;    // the writes it took that Redis stored
  };
  SharedCounters Counters(int instance) {
    int fd = Connect(sharedPorts_[instance]);
    std::string body = Exchange(fd, Get("/metrics")).second;
    close(fd);
    auto metric = [&body](const std::string& name) {
      size_t at = body.find("\n" + name + " ");
      if (at == std::string::npos) Fail("the instance's metrics lack " + name);
      return std::stod(body.substr(at + name.size() + 2));
    };
    return {metric("serverlist_redis_commands_total"),
            metric("serverlist_redis_stream_reads_total"),
            metric("serverlist_redis_writes_stored_total")};
  }

  // The EVALSHAs (one per write) and XREADs (the instances following the stream) that
  // Redis ran, from its own INFO commandstats. The commands that the scripts run inside
  // Redis are counted there too, but are no round trips: they are left out.
  struct RedisCounts {
    double evalsha = 0, xread = 0;
  };
  RedisCounts RedisCalls() {
    std::stringstream info(RedisCall({"INFO", "commandstats"}));
    std::string line;
    RedisCounts counts;
    while (std::getline(info, line)) {
      size_t at = line.find("calls=");
      if (at == std::string::npos) continue;
      if (line.rfind("cmdstat_evalsha:", 0) == 0) counts.evalsha = std::stod(line.substr(at + 6));
      if (line.rfind("cmdstat_xread:", 0) == 0) counts.xread = std::stod(line.substr(at + 6));
    }
    return counts;
  }

  // Sends PUTs of the servers' counts through the three sharing instances in turn, at
  // `rate` a second for the bench's seconds, each connection one request at a time (as
  // a game server sends them), on the wrk cores; answers the rate it kept up.
  double Paced(double rate) {
    Pin(o_.wrkCores);
    struct Open {
      int fd;
      std::string in;
    };
    std::vector<Open> open;
    for (int i = 0; i < kPacedConnections; ++i) open.push_back({Connect(sharedPorts_[i % 3]), {}});
    int poll = epoll_create1(EPOLL_CLOEXEC);
    std::deque<size_t> idle;
    for (size_t i = 0; i < open.size(); ++i) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = i;
      epoll_ctl(poll, EPOLL_CTL_ADD, open[i].fd, &event);
      idle.push_back(i);
    }
    const auto began = Clock::now();
    const auto end = began + std::chrono::seconds(o_.seconds);
    uint64_t sent = 0;
    std::vector<char> buffer(65536);
    epoll_event events[64];
    for (;;) {
      const auto now = Clock::now();
      const bool sending = now < end;
      while (sending && !idle.empty() &&
             began + std::chrono::duration<double>(static_cast<double>(sent) / rate) <= now) {
        const size_t i = idle.front();
        idle.pop_front();
        SendAll(open[i].fd, Put("/v1/servers/" + servers_[sent % servers_.size()] + "/online",
                                "{\"onlineCount\":" + std::to_string(++pacedCount_) + "}"));
        ++sent;
      }
      if (!sending && idle.size() == open.size()) break;
      const int n = epoll_wait(poll, events, 64, 1);
      for (int e = 0; e < n; ++e) {
        const size_t i = events[e].data.u64;
        ssize_t got = recv(open[i].fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) Fail("a connection of the paced load ended");
        std::string& in = open[i].in;
        in.append(buffer.data(), static_cast<size_t>(got));
        size_t header;
        while ((header = in.find("\r\n\r\n")) != std::string::npos) {
          size_t at = in.find("Content-Length: ");
          size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
          if (in.size() < header + 4 + length) break;
          if (in.compare(9, 3, "200") != 0) {
            Fail("a PUT of the paced load was answered " + in.substr(9, 3) + ": " +
                 in.substr(header + 4, length));
          }
          in.erase(0, header + 4 + length);
          idle.push_back(i);
        }
      }
    }
    close(poll);
    for (const Open& o : open) close(o.fd);
    return static_cast<double>(sent) / o_.seconds;
  }

  int SharedPort(int instance) const { return sharedPorts_[instance]; }

  pid_t ServicePid() const { return service_.pid; }
  double BaselineMiB() const { return baselineMiB_; }
  int ServicePort() const { return servicePort_; }
  int NginxPort() const { return nginxPort_; }
  const Options& Settings() const { return o_; }
  size_t BodyBytes() const { return body_.size(); }
  const std::string& Directory() const { return dir_; }

  ~Bench() {
    if (reader_.joinable()) {
      reading_ = false;
      reader_.join();
    }
    service_.Stop();
    nginx_.Stop();
    for (Child& instance : shared_) instance.Stop();
    redis_.Stop();
    if (!dir_.empty() && std::getenv("SLC_SERVICE_BENCH_KEEP") == nullptr) {
      std::system(("rm -rf '" + dir_ + "'").c_str());
    }
  }

 private:
  int OpenStream(int port) {
    int fd = Connect(port);
    SendAll(fd, Get("/v1/events"));
    return fd;
  }

  // Reads every stream until CloseCrowd; the probe's events are timed on the first
  // `tracked` streams.
  void StartReader(size_t tracked) {
    tracked_ = tracked;
    reading_ = true;
    reader_ = std::thread([this]() {
      try {
        ReadStreams();
      } catch (const std::exception& e) {
        readerFailure_ = e.what();
      }
    });
  }

  // A redis-server without persistence, on a free port, in the scratch directory.
  void StartRedis() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      redisPort_ = FreePort();
      std::ofstream config(dir_ + "/redis.conf");
      config << "port " << redisPort_ << "\nbind 127.0.0.1\nsave \"\"\nappendonly no\n"
             << "dir " << dir_ << "\nlogfile " << dir_ << "/redis.log\ndaemonize no\n";
      config.close();
      redis_.Start({"redis-server", dir_ + "/redis.conf"}, o_.redisCores, dir_,
                   dir_ + "/redis.out");
      for (int i = 0; i < 250; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        if (waitpid(redis_.pid, &status, WNOHANG) == redis_.pid) {
          redis_.pid = -1;
          break;
        }
        try {
          if (RedisCall({"PING"}) == "PONG") return;
        } catch (const std::exception&) {
          // not listening yet
        }
      }
      const std::string log = Slurp(dir_ + "/redis.log") + Slurp(dir_ + "/redis.out");
      if (redis_.pid > 0) Fail("redis-server did not answer: " + log);
      if (log.find("Address already in use") == std::string::npos) {
        Fail("redis-server did not start: " + log);
      }
    }
    Fail("redis-server found no free port");
  }

  // One command to the bench's Redis on a connection of its own; answers a simple or
  // bulk reply's text.
  std::string RedisCall(const std::vector<std::string>& words) {
    std::string request = "*" + std::to_string(words.size()) + "\r\n";
    for (const std::string& word : words) {
      request += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
    }
    int fd = Connect(redisPort_);
    std::string data;
    char buffer[65536];
    try {
      SendAll(fd, request);
      for (;;) {
        size_t line = data.find("\r\n");
        if (line != std::string::npos) {
          if (data[0] == '+') break;
          if (data[0] != '$') Fail("Redis answered " + data.substr(0, line));
          size_t length = std::stoul(data.substr(1, line - 1));
          if (data.size() >= line + 2 + length) {
            data = data.substr(line + 2, length);
            close(fd);
            return data;
          }
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) Fail("Redis closed the connection");
        data.append(buffer, static_cast<size_t>(n));
      }
    } catch (...) {
      close(fd);
      throw;
    }
    close(fd);
    return data.substr(1, data.find("\r\n") - 1);
  }

  // Starts `serverlist serve` with the bench's settings and the extra arguments, and
  // answers the port it listens on.
  int StartService(Child& child, const std::vector<std::string>& extra, const std::string& cores,
                   const std::string& logName) {
    std::vector<std::string> argv = {o_.serverlist,
                                     "-q",
                                     "serve",
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--threads",
                                     std::to_string(Cores(cores).size()),
                                     "--max-connections",
                                     "30000",
                                     "--lease",
                                     "3600",
                                     "--idle-timeout",
                                     "600"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child.Start(argv, cores, dir_, dir_ + "/" + logName);
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string log = Slurp(dir_ + "/" + logName);
      size_t at = log.find("listening on http://127.0.0.1:");
      if (at != std::string::npos) return std::stoi(log.substr(at + 30));
    }
    Fail("the service did not start: " + Slurp(dir_ + "/" + logName));
  }

  // The servers of the PUT rows and the probe's.
  void RegisterAll(int fd) {
    for (int kind : kKinds) {
      for (int server = 1; server <= kServersPerKind; ++server) Register(fd, kind, server);
    }
    Register(fd, kProbeKind, kProbeServer);
  }

  void Register(int fd, int kind, int server) {
    std::string body = "{\"stationId\":0,\"serverName\":\"bench " + std::to_string(kind) + "-" +
                       std::to_string(server) +
                       "\",\"onlineCount\":10,\"address\":\"192.0.2.1\",\"port\":" +
                       std::to_string(7000 + server) + "}";
    auto answer = Exchange(
        fd, Put("/v1/servers/" + std::to_string(kind) + "/" + std::to_string(server), body));
    if (answer.first != 201) Fail("registering was answered " + std::to_string(answer.first));
  }

  bool StartNginx() {
    std::ofstream config(dir_ + "/nginx.conf");
    // Each worker accepts on a socket of its own (reuseport), so that the kernel spreads
    // the connections over the workers as the service spreads them over its threads.
    config << "worker_processes " << Cores(o_.serverCores).size() << ";\n"
           << "pid " << dir_ << "/nginx.pid;\n"
           << "error_log " << dir_ << "/nginx-error.log warn;\n"
           << "events { worker_connections 30000; }\n"
           << "http {\n"
           << "  access_log off;\n"
           << "  sendfile on;\n"
           << "  tcp_nodelay on;\n"
           << "  keepalive_requests 100000000;\n"
           << "  keepalive_timeout 600s;\n"
           << "  open_file_cache max=16 inactive=600s;\n"
           << "  open_file_cache_valid 600s;\n"
           << "  default_type application/json;\n"
           << "  client_body_temp_path " << dir_ << "/nginx-body;\n"
           << "  proxy_temp_path " << dir_ << "/nginx-proxy;\n"
           << "  fastcgi_temp_path " << dir_ << "/nginx-fastcgi;\n"
           << "  uwsgi_temp_path " << dir_ << "/nginx-uwsgi;\n"
           << "  scgi_temp_path " << dir_ << "/nginx-scgi;\n"
           << "  server { listen 127.0.0.1:" << nginxPort_ << " reuseport; root " << dir_
           << "/www; }\n"
           << "}\n";
    config.close();
    nginx_.Start({"nginx", "-p", dir_, "-c", dir_ + "/nginx.conf", "-g", "daemon off;"},
                 o_.serverCores, dir_, dir_ + "/nginx.log");
    for (int i = 0; i < 500; ++i) {  // nginx tries a taken port for 2.5 s
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(nginxPort_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (up) return true;
      int status = 0;
      if (waitpid(nginx_.pid, &status, WNOHANG) == nginx_.pid) {
        nginx_.pid = -1;
        std::string log = Slurp(dir_ + "/nginx-error.log") + Slurp(dir_ + "/nginx.log");
        if (log.find("Address already in use") != std::string::npos) return false;  // the next
        Fail("nginx did not start: " + log);
      }
    }
    Fail("nginx did not start: " + Slurp(dir_ + "/nginx-error.log") + Slurp(dir_ + "/nginx.log"));
  }

  void ReadStreams() {
    int poll = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : streams_) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event);
    }
    const std::string probe = "\"kindId\":" + std::to_string(kProbeKind) +
                              ",\"serverId\":" + std::to_string(kProbeServer) + ",\"onlineCount\":";
    // What each tracked stream has sent, not yet searched.
    std::map<int, std::string> pending;
    for (size_t i = 0; i < tracked_; ++i) pending[streams_[i]];
    std::map<uint64_t, size_t> arrived;  // a probe's count: on how many tracked streams
    std::vector<char> buffer(1 << 20);
    epoll_event events[128];
    while (reading_) {
      int n = epoll_wait(poll, events, 128, 0);
      for (int i = 0; i < n; ++i) {
        ssize_t got = recv(events[i].data.fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) Fail("an event stream ended");
        auto tracked = pending.find(events[i].data.fd);
        if (tracked == pending.end()) continue;
        auto now = Clock::now();
        std::string& text = tracked->second;
        text.append(buffer.data(), static_cast<size_t>(got));
        size_t at;
        while ((at = text.find(probe)) != std::string::npos) {
          const size_t digits = at + probe.size();
          const size_t stop = text.find_first_not_of("0123456789", digits);
          if (stop == std::string::npos) break;  // the count goes on in the next read
          uint64_t count = std::stoull(text.substr(digits, stop - digits));
          text.erase(0, stop);
          if (++arrived[count] < tracked_) continue;
          arrived.erase(count);
          std::lock_guard<std::mutex> lock(probeMutex_);
          auto sent = sent_.find(count);
          if (sent != sent_.end()) {
            latencies_.push_back(std::chrono::duration<double>(now - sent->second).count());
            sent_.erase(sent);
          }
        }
        if (text.size() > 4096) text.erase(0, text.size() - 4096);
      }
    }
    close(poll);
  }

  Options o_;
  std::string dir_;
  Child service_, nginx_;
  int servicePort_ = 0, nginxPort_ = 0;
  std::vector<std::string> servers_;
  std::string body_;
  double baselineMiB_ = 0;
  std::vector<int> idle_, streams_;
  size_t tracked_ = 1;  // the first streams, which the probe's events are timed on
  Child redis_, shared_[3];
  int redisPort_ = 0, sharedPorts_[3] = {0, 0, 0};
  uint64_t pacedCount_ = 2000000;  // the counts the paced load sets, each a new one
  std::atomic<bool> reading_{false};
  std::thread reader_;
  std::string readerFailure_;
  std::mutex probeMutex_;
  std::map<uint64_t, Clock::time_point> sent_;
  std::vector<double> latencies_;
  std::vector<double> answered_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Rate(double perSecond) { return Format("%.0f/s", perSecond); }
std::string Millis(double seconds) { return Format("%.2f ms", seconds * 1e3); }

std::string LoadAverage() {
  std::string text = Slurp("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

std::string Today() {
  char text[32];
  std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  return text;
}

bool WriteBlock(const std::string& path, const std::string& block) {
  const std::string begin = "<!-- service:begin -->", end = "<!-- service:end -->";
  std::string text = Slurp(path);
  size_t from = text.find(begin), to = text.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) {
    std::cerr << "service_bench: " << path << " has no block " << begin << " ... " << end << "\n";
    return false;
  }
  text.replace(from, to + end.size() - from, begin + "\n" + block + end);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int Main(const Options& o) {
  Pin(o.clientCores);
  Bench bench(o);
  bench.Prepare();
  bench.PrepareShared();
  const std::string loadBefore = LoadAverage();
  std::vector<double> nginxGet, nginxP99, ourGet, ourP99, ourPut, ourPutP99, crowdPut, crowdP99,
      memory, latencies, answered;
  // With Redis: the PUT rate through the first instance, its commands per update (all,
  // and the XREADs among them), Redis's count of EVALSHAs and XREADs per update; the
  // paced load's rate, the probe's times and Redis's counts per change then.
  std::vector<double> sharedPut, sharedCommands, sharedReads, redisWrites, redisReads, pacedRate,
      sharedLatencies, pacedWrites, pacedReads;
  for (int round = 0; round < o.rounds; ++round) {
    WrkResult n = bench.Wrk(bench.NginxPort(), "/region-1.json", false);
    WrkResult g = bench.Wrk(bench.ServicePort(), "/v1/regions/1", false);
    WrkResult p = bench.Wrk(bench.ServicePort(), "/v1/servers/201/1/online", true);
    nginxGet.push_back(n.requests);
    nginxP99.push_back(n.p99);
    ourGet.push_back(g.requests);
    ourP99.push_back(g.p99);
    ourPut.push_back(p.requests);
    ourPutP99.push_back(p.p99);

    bench.OpenCrowd();
    std::atomic<bool> probing{true};
    std::string probeFailure;
    std::thread probe([&]() {
      try {
        bench.Probe(probing, bench.ServicePort());
      } catch (const std::exception& e) {
        probeFailure = e.what();
      }
    });
    WrkResult c;
    try {
      c = bench.Wrk(bench.ServicePort(), "/v1/servers/201/1/online", true);
    } catch (...) {
      probing = false;
      probe.join();
      throw;
    }
    memory.push_back(ResidentMiB(bench.ServicePid()) - bench.BaselineMiB());
    probing = false;
    probe.join();
    if (!probeFailure.empty()) Fail("the probe: " + probeFailure);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto [taken, answers] = bench.TakeLatencies();
    latencies.insert(latencies.end(), taken.begin(), taken.end());
    answered.insert(answered.end(), answers.begin(), answers.end());
    bench.CloseCrowd();
    crowdPut.push_back(c.requests);
    crowdP99.push_back(c.p99);

    // The same PUTs through the first of three instances that share the list through
    // Redis, with what that instance and Redis counted of the commands.
    const Bench::SharedCounters before = bench.Counters(0);
    const Bench::RedisCounts redisBefore = bench.RedisCalls();
    WrkResult r = bench.Wrk(bench.SharedPort(0), "/v1/servers/201/1/online", true);
    const Bench::SharedCounters after = bench.Counters(0);
    const double updates = after.stored - before.stored;
    if (updates <= 0) Fail("the instance with Redis stored no update");
    sharedPut.push_back(r.requests);
    sharedCommands.push_back((after.commands - before.commands) / updates);
    sharedReads.push_back((after.reads - before.reads) / updates);
    const Bench::RedisCounts redisAfter = bench.RedisCalls();
    redisWrites.push_back((redisAfter.evalsha - redisBefore.evalsha) / updates);
    redisReads.push_back((redisAfter.xread - redisBefore.xread) / updates);

    // The paced load through all three, the probe through the first, its events timed
    // until both other instances have them.
    double stored = 0;
    for (int i = 0; i < 3; ++i) stored -= bench.Counters(i).stored;
    const Bench::RedisCounts redisPaced = bench.RedisCalls();
    bench.OpenSharedStreams();
    probing = true;
    std::thread sharedProbe([&]() {
      try {
        bench.Probe(probing, bench.SharedPort(0));
      } catch (const std::exception& e) {
        probeFailure = e.what();
      }
    });
    double rate = 0;
    std::string loadFailure;
    std::thread load([&]() {
      try {
        rate = bench.Paced(o.rate);
      } catch (const std::exception& e) {
        loadFailure = e.what();
      }
    });
    load.join();
    probing = false;
    sharedProbe.join();
    if (!loadFailure.empty()) Fail("the paced load: " + loadFailure);
    if (!probeFailure.empty()) Fail("the probe through Redis: " + probeFailure);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> shared = bench.TakeLatencies().first;
    bench.CloseCrowd();
    for (int i = 0; i < 3; ++i) stored += bench.Counters(i).stored;
    if (stored <= 0) Fail("the paced load stored nothing");
    const Bench::RedisCounts redisPacedAfter = bench.RedisCalls();
    pacedWrites.push_back((redisPacedAfter.evalsha - redisPaced.evalsha) / stored);
    pacedReads.push_back((redisPacedAfter.xread - redisPaced.xread) / stored);
    pacedRate.push_back(rate);
    sharedLatencies.insert(sharedLatencies.end(), shared.begin(), shared.end());
    std::cerr << "round " << round + 1 << ": nginx GET " << Rate(n.requests) << ", ours GET "
              << Rate(g.requests) << ", PUT " << Rate(p.requests) << ", PUT with the crowd "
              << Rate(c.requests) << ", " << taken.size() << " events timed; with Redis PUT "
              << Rate(r.requests) << ", paced " << Rate(rate) << ", " << shared.size()
              << " changes timed\n";
  }
  const std::string loadAfter = LoadAverage();

  struct Row {
    std::string what, peer, ours, peerValue, ratio, range, target, met;
  };
  std::vector<Row> rows;
  auto ratioRow = [&](const std::string& what, const std::vector<double>& ours,
                      const std::vector<double>& peer, double target,
                      const std::string& peerName = "nginx GET of the same bytes") {
    double ratio = Median(ours) / Median(peer);
    double low = 1e9, high = 0;
    int met = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      double r = ours[i] / peer[i];
      low = std::min(low, r);
      high = std::max(high, r);
      met += r >= target;
    }
    rows.push_back({what, peerName, Rate(Median(ours)), Rate(Median(peer)), Format("%.2fx", ratio),
                    Format("%.2f", low) + "-" + Format("%.2f", high), Format(">= %.1fx", target),
                    std::string(ratio >= target ? "yes" : "NO") + " (" + std::to_string(met) + "/" +
                        std::to_string(ours.size()) + " rounds)"});
  };
  ratioRow("GET /v1/regions/1, cached (" + std::to_string(bench.BodyBytes()) + " bytes)", ourGet,
           nginxGet, 0.7);
  {
    double ratio = Median(ourP99) / Median(nginxP99);
    rows.push_back({"p99 latency of that GET", "nginx's p99", Millis(Median(ourP99)),
                    Millis(Median(nginxP99)), Format("%.2fx", ratio), "-", "<= 2.0x",
                    ratio <= 2.0 ? "yes" : "NO"});
  }
  ratioRow("PUT .../online, keep-alive", ourPut, nginxGet, 0.5);
  ratioRow("PUT .../online with " + std::to_string(o.idle) + " idle connections and " +
               std::to_string(o.streams) + " event streams open",
           crowdPut, nginxGet, 0.4);
  {
    double most = *std::max_element(memory.begin(), memory.end());
    rows.push_back({"resident memory beyond the loaded catalogue, in that row", "-",
                    Format("%.1f MiB", most), "-", "-",
                    Format("%.1f", *std::min_element(memory.begin(), memory.end())) + "-" +
                        Format("%.1f MiB", most),
                    "<= 64 MiB", most <= 64 ? "yes" : "NO"});
  }
  {
    double p99 = Percentile(latencies, 0.99);
    rows.push_back({"an event reaching a stream, from the PUT sent, p99 (" +
                        std::to_string(latencies.size()) + " events)",
                    "-", Millis(p99), "-", "-",
                    "median " + Millis(Percentile(latencies, 0.5)) + ", max " +
                        Millis(Percentile(latencies, 1.0)) + "; the PUT's own answer: p99 " +
                        Millis(Percentile(answered, 0.99)) + ", median " +
                        Millis(Percentile(answered, 0.5)),
                    "<= 5 ms", p99 <= 0.005 ? "yes" : "NO"});
  }
  ratioRow("PUT .../online through one of three instances sharing the list through Redis",
           sharedPut, ourPut, 0.5, "the same PUTs, the service without Redis");
  {
    double commands = Median(sharedCommands);
    rows.push_back({"Redis commands per update by the instance that took it, in that row", "-",
                    Format("%.2f", commands), "-", "-",
                    "XREAD " + Format("%.2f", Median(sharedReads)) +
                        " of them; Redis counted EVALSHA " + Format("%.2f", Median(redisWrites)) +
                        ", XREAD " + Format("%.2f", Median(redisReads)) + " (all three)",
                    "<= 2", commands <= 2 ? "yes" : "NO"});
  }
  {
    double p99 = Percentile(sharedLatencies, 0.99);
    rows.push_back(
        {"a change through one instance listed by the two others (its event on both "
         "streams), p99 (" +
             std::to_string(sharedLatencies.size()) + " changes), under " + Format("%.0f", o.rate) +
             " changes/s through the three (kept up: " + Rate(Median(pacedRate)) + ")",
         "-", Millis(p99), "-", "-",
         "median " + Millis(Percentile(sharedLatencies, 0.5)) + ", max " +
             Millis(Percentile(sharedLatencies, 1.0)),
         "<= 20 ms", p99 <= 0.020 ? "yes" : "NO"});
    std::vector<double> paced;
    for (size_t i = 0; i < pacedWrites.size(); ++i) paced.push_back(pacedWrites[i] + pacedReads[i]);
    rows.push_back(
        {"Redis commands per change in that run, all three instances (Redis's count "
         "of EVALSHA and XREAD)",
         "-", Format("%.2f", Median(paced)), "-", "-",
         "EVALSHA " + Format("%.2f", Median(pacedWrites)) + ", XREAD " +
             Format("%.2f", Median(pacedReads)),
         "-", "-"});
  }

  auto table = [&](bool markdown) {
    std::ostringstream out;
    const char* header[] = {"case",   "peer", "ours", "peer's", "ratio", "range over rounds",
                            "target", "met"};
    if (markdown) {
      out << "|";
      for (const char* h : header) out << " " << h << " |";
      out << "\n|---|---|--:|--:|--:|--:|--:|--:|\n";
    }
    for (const Row& r : rows) {
      const std::string cells[] = {r.what,  r.peer,  r.ours,   r.peerValue,
                                   r.ratio, r.range, r.target, r.met};
      if (markdown) {
        out << "|";
        for (const std::string& c : cells) out << " " << c << " |";
        out << "\n";
      } else {
        out << r.what << "\n   ours " << r.ours << ", peer (" << r.peer << ") " << r.peerValue
            << ", ratio " << r.ratio << " (" << r.range << "), target " << r.target << ": " << r.met
            << "\n";
      }
    }
    return out.str();
  };
  const std::string machine =
      std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
      " cores (nproc); the service and nginx on "
      "core(s) " +
      o.serverCores + " (" + std::to_string(Cores(o.serverCores).size()) +
      " network threads for the service, " + std::to_string(Cores(o.serverCores).size()) +
      " workers for nginx), wrk on " + o.wrkCores + " (" +
      std::to_string(Cores(o.wrkCores).size()) + " threads, " +
      std::to_string(16 * Cores(o.wrkCores).size()) +
      " connections), the streams, the idle connections and the probe on " + o.clientCores +
      ", Redis on " + o.redisCores + ", the other two instances sharing the list on " +
      o.peerCores + " (the paced load on wrk's cores); " + std::to_string(o.rounds) +
      " rounds of " + std::to_string(o.seconds) + " s per case; load average " + loadBefore +
      " before, " + loadAfter + " after";
  std::cout << "\n" << table(false) << "\nMachine: " << machine << ". " << Today() << ".\n";
  if (o.smoke) std::cout << "(smoke run: the figures mean nothing)\n";
  if (!o.markdown.empty()) {
    std::string block = "Measured " + Today() + " on " + machine + ", with\n\n    " +
                        (o.command.empty() ? std::string("service_bench") : o.command) + "\n\n" +
                        table(true) + "\n";
    if (!WriteBlock(o.markdown, block)) return 1;
    std::cout << "Written to " << o.markdown << ".\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&arg](const char* name) -> const char* {
      size_t n = std::strlen(name);
      return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const char* v = value("--serverlist="))
      o.serverlist = v;
    else if (const char* v = value("--server-cores="))
      o.serverCores = v;
    else if (const char* v = value("--wrk-cores="))
      o.wrkCores = v;
    else if (const char* v = value("--client-cores="))
      o.clientCores = v;
    else if (const char* v = value("--redis-cores="))
      o.redisCores = v;
    else if (const char* v = value("--peer-cores="))
      o.peerCores = v;
    else if (const char* v = value("--rate="))
      o.rate = std::atof(v);
    else if (const char* v = value("--seconds="))
      o.seconds = std::atoi(v);
    else if (const char* v = value("--rounds="))
      o.rounds = std::atoi(v);
    else if (const char* v = value("--idle="))
      o.idle = std::atoi(v);
    else if (const char* v = value("--streams="))
      o.streams = std::atoi(v);
    else if (const char* v = value("--markdown="))
      o.markdown = v;
    else if (const char* v = value("--command="))
      o.command = v;
    else if (arg == "--smoke")
      o.smoke = true;
    else {
      std::cerr << "service_bench: unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (o.smoke) {
    o.seconds = 1;
    o.rounds = 1;
    o.idle = 100;
    o.streams = 5;
    o.rate = 2000;
  }
  if (o.serverlist.empty()) {
    std::cerr << "service_bench: --serverlist=PATH is required\n";
    return 2;
  }
  try {
    return Main(o);
  } catch (const std::exception& e) {
    std::cerr << "service_bench: " << e.what() << "\n";
    return 1;
  }
}
