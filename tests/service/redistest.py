"""What the tests of instances sharing one list through Redis add to servicetest: a real
redis-server started on 127.0.0.1, on a free port, in a throwaway directory, without
persistence (so that a restart comes back empty), and stopped after; a small client of its
protocol; several `serverlist serve` instances on it; and the game servers of a platform,
which keep what each instance answered them.

The build passes REDIS_SERVER, the path of Debian's redis-server.
"""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from servicetest import Service, ServiceTest, wait_until

REDIS_SERVER = os.environ["REDIS_SERVER"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def encode(words):
    out = b"*%d\r\n" % len(words)
    for word in words:
        word = word if isinstance(word, bytes) else str(word).encode()
        out += b"$%d\r\n%s\r\n" % (len(word), word)
    return out


class RedisError(Exception):
    pass


def read_reply(f):
    line = f.readline()
    if not line:
        raise EOFError("Redis closed the connection")
    kind, rest = line[:1], line[1:-2]
    if kind == b"+":
        return rest.decode()
    if kind == b"-":
        return RedisError(rest.decode())
    if kind == b":":
        return int(rest)
    if kind == b"$":
        if int(rest) < 0:
            return None
        data = f.read(int(rest) + 2)
        return data[:-2]
    if kind == b"*":
        if int(rest) < 0:
            return None
        return [read_reply(f) for _ in range(int(rest))]
    raise AssertionError(f"not a reply of Redis: {line!r}")


class Redis:
    """One redis-server of the test's own."""

    def __init__(self, password=None):
        self.directory = tempfile.mkdtemp(prefix="slc-redis-")
        self.password = password
        self.port = None
        self.process = None
        self.start()

    def start(self):
        """Starts it (on the port it had, when it had one: a restart), empty."""
        keep = self.port is not None
        for _ in range(20):
            port = self.port if keep else free_port()
            config = os.path.join(self.directory, "redis.conf")
            with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
                f.write(f"port {port}\nbind 127.0.0.1\nsave \"\"\nappendonly no\n"
                        f"dir {self.directory}\nlogfile {self.directory}/redis.log\n"
                        "daemonize no\n")
                if self.password:
                    f.write(f"requirepass {self.password}\n")
            self.process = subprocess.Popen([REDIS_SERVER, config], cwd=self.directory,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.port = port
            if wait_until(self._answers, 10):
                return
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            if keep:
                raise AssertionError(f"redis-server did not start again on port {port}: "
                                     f"{self.log()[-2000:]}")
        raise AssertionError("redis-server found no free port")

    def _answers(self):
        if self.process.poll() is not None:
            return False
        try:
            return self.command("PING") == "PONG"
        except OSError:
            return False

    def log(self):
        try:
            with open(os.path.join(self.directory, "redis.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def command(self, *words):
        """One command on a connection of its own; an error reply is raised."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            f = s.makefile("rb")
            if self.password:
                s.sendall(encode(["AUTH", self.password]))
                read_reply(f)
            s.sendall(encode(words))
            reply = read_reply(f)
        if isinstance(reply, RedisError):
            raise reply
        return reply

    def clients(self, name_prefix):
        """The IDs of the connected clients whose name begins with name_prefix."""
        ids = []
        for line in self.command("CLIENT", "LIST").decode().splitlines():
            fields = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
            if fields.get("name", "").startswith(name_prefix):
                ids.append(fields["id"])
        return ids

    def calls(self, command):
        """How many times Redis ran a command, from INFO commandstats."""
        for line in self.command("INFO", "commandstats").decode().splitlines():
            if line.startswith(f"cmdstat_{command.lower()}:"):
                return int(line.split("calls=")[1].split(",")[0])
        return 0

    def signal(self, number):
        self.process.send_signal(number)

    def restart_empty(self):
        self.stop()
        self.start()

    def stop(self):
        """Kills it (the port stays its own for start())."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
            self.process.wait()

    def close(self):
        self.stop()
        shutil.rmtree(self.directory, ignore_errors=True)


def listed(service):
    """What an instance lists: {(kind, server): online count}."""
    answer = service.get("/v1/servers", check=False)
    assert answer.status == 200, answer.body
    return {(s["kindId"], s["serverId"]): s["onlineCount"] for s in answer.json()["servers"]}


def instance_name(service):
    """The name an instance gives its connections to Redis (from its log)."""
    for line in service.stderr().splitlines():
        if " as serverlist-" in line:
            return line.split(" as ")[1].split(" ")[0].rstrip(":;,")
    raise AssertionError("the instance did not say its name in Redis: " + service.stderr())


class Fleet:
    """The game servers of a platform, each of which sends its changes one after another
    through whichever instance it is given, as a game server would: its online count (on
    404, its registration again), or its removal. `acked` holds what the instances answered
    as stored, `wanted` what each server sent last: a write that was refused (503) or whose
    instance died under it is sent again by settle(). Once settled, every instance must
    list exactly `acked`."""

    def __init__(self):
        self.acked = {}   # (kind, server) -> the online count last answered as stored
        self.wanted = {}  # (kind, server) -> the count sent last, None for a removal
        self.refused = 0  # writes answered 503
        self.sent = {}    # (kind, server) -> [(when sent, count, status)] of its counts
        self.lock = threading.Lock()

    def _answer(self, service, method, path, body, connection):
        try:
            answer = service.call(method, path, body, check=False, connection=connection)
        except (OSError, http.client.HTTPException):
            return None  # the instance went away: the write may or may not be stored
        if answer.status == 503:
            assert answer.json()["error"], answer.body
            with self.lock:
                self.refused += 1
        return answer.status

    def register(self, service, key, count, connection=None):
        with self.lock:
            self.wanted[key] = count
        status = self._answer(service, "PUT", f"/v1/servers/{key[0]}/{key[1]}",
                              {"stationId": 0, "serverName": f"room {key[0]}-{key[1]}",
                               "onlineCount": count, "address": "192.0.2.1", "port": 7000},
                              connection)
        if status in (200, 201):
            with self.lock:
                self.acked[key] = count
        return status

    def online(self, service, key, count, connection=None):
        with self.lock:
            self.wanted[key] = count
        sent = time.monotonic()
        status = self._answer(service, "PUT", f"/v1/servers/{key[0]}/{key[1]}/online",
                              {"onlineCount": count}, connection)
        if status == 404:
            status = self.register(service, key, count, connection)
        elif status == 200:
            with self.lock:
                self.acked[key] = count
        with self.lock:
            self.sent.setdefault(key, []).append((sent, count, status))
        return status

    def remove(self, service, key, connection=None):
        with self.lock:
            self.wanted[key] = None
        status = self._answer(service, "DELETE", f"/v1/servers/{key[0]}/{key[1]}", None,
                              connection)
        if status in (200, 404):
            with self.lock:
                self.acked.pop(key, None)
        return status

    def send(self, service, key, count, connection=None):
        """The server's next change: its count, or its removal when count is None."""
        if count is None:
            return self.remove(service, key, connection)
        return self.online(service, key, count, connection)

    def settled(self, key):
        """The server's last write was answered as stored."""
        want = self.wanted[key]
        return key not in self.acked if want is None else self.acked.get(key) == want

    def settle(self, services, seconds=30, everything=False):
        """Every server whose last write was not answered as stored (or, with everything,
        every server: after Redis lost it all) sends it again, through the instances in
        turn, until it is."""
        began = time.monotonic()
        for i, key in enumerate(sorted(self.wanted)):
            if not everything and self.settled(key):
                continue
            attempt = i
            while True:
                self.send(services[attempt % len(services)], key, self.wanted[key])
                if self.settled(key):
                    break
                if time.monotonic() - began > seconds:
                    raise AssertionError(f"{key} was not stored within {seconds} s")
                attempt += 1
                time.sleep(0.05)


class Writers:
    """Threads that keep sending new online counts of some of the fleet's servers, each
    thread its own servers (so that each server's writes go one after another), through
    the given instances in turn, on keep-alive connections, until stop()."""

    def __init__(self, fleet, services, keys, threads=3, pause=0.005):
        self.fleet, self.services, self.pause = fleet, services, pause
        self.running = True
        self.sent = 0
        self.failure = None
        self.threads = [threading.Thread(target=self._run, args=(keys[i::threads], i))
                        for i in range(threads)]
        for thread in self.threads:
            thread.start()

    def _run(self, keys, offset):
        connections = {}
        n = offset
        try:
            while self.running:
                n += 1
                service = self.services[n % len(self.services)]
                key = keys[n % len(keys)]
                connection = connections.get(service.port)
                if connection is None:
                    connection = connections[service.port] = service.connection(timeout=10)
                if self.fleet.online(service, key, 1000 + n, connection) is None:
                    connection.close()
                    del connections[service.port]
                self.sent += 1
                time.sleep(self.pause)
        except Exception as e:  # noqa: BLE001 - reported by stop()
            self.failure = e
        finally:
            for connection in connections.values():
                connection.close()

    def stop(self):
        self.running = False
        for thread in self.threads:
            thread.join()
        if self.failure is not None:
            raise self.failure


# Kinds of the sample catalogue.
KINDS = [101, 102, 201, 202, 401, 402]


class SharedTest(ServiceTest):
    """A test with one Redis and instances of the service on it."""

    def redis(self, **options):
        redis = Redis(**options)
        self.addCleanup(redis.close)
        return redis

    def instance(self, redis, *arguments, environment=None):
        return self.service("--redis", f"127.0.0.1:{redis.port}", *arguments,
                            environment=environment)

    def instances(self, redis, count, *arguments):
        return [self.instance(redis, *arguments) for _ in range(count)]

    def assertConverged(self, services, expected, seconds=10):
        """Every instance lists exactly expected ({(kind, server): count}) within seconds."""
        last = {}

        def all_equal():
            for s in services:
                last[s.port] = listed(s)
            return all(v == expected for v in last.values())

        if wait_until(all_equal, seconds) is None:
            for port, seen in last.items():
                missing = {k: v for k, v in expected.items() if seen.get(k) != v}
                extra = {k: v for k, v in seen.items() if k not in expected}
                self.fail(f"instance on port {port} does not list what it must after "
                          f"{seconds} s: wrong or missing {missing}, extra {extra}")
