"""Instances of `serverlist serve` sharing one live list through a real Redis: what one
instance takes, all of them list; leases lapse the same way everywhere; the options, the
password and the prefix; what /readyz and /metrics say."""

import os
import subprocess
import threading
import time
import unittest

from redistest import KINDS, Fleet, SharedTest, instance_name, listed
from servicetest import SERVERLIST, EventStream, wait_until


def listed_everywhere(services, key, count):
    """How long after now every instance lists key with count (None after 5 s)."""
    return wait_until(lambda: all(listed(s).get(key) == count for s in services), 5, step=0.002)


def gone_everywhere(services, key):
    return wait_until(lambda: all(key not in listed(s) for s in services), 5, step=0.002)


class Sharing(SharedTest):

    def test_every_instance_lists_what_any_instance_took_within_100_ms(self):
        redis = self.redis()
        services = self.instances(redis, 3)
        fleet = Fleet()
        worst = 0.0
        # Each change through another instance; the time from sending it until all three
        # list it.
        steps = []
        for i, kind in enumerate(KINDS):
            steps.append(("register", services[i % 3], (kind, i + 1), 10 * i))
        for i, kind in enumerate(KINDS):
            steps.append(("online", services[(i + 1) % 3], (kind, i + 1), 500 + i))
        for i, kind in enumerate(KINDS[:3]):
            steps.append(("remove", services[(i + 2) % 3], (kind, i + 1), None))
        for action, through, key, count in steps:
            with self.subTest(action=action, key=key):
                began = time.monotonic()
                if action == "register":
                    self.assertEqual(fleet.register(through, key, count), 201)
                elif action == "online":
                    self.assertEqual(fleet.online(through, key, count), 200)
                else:
                    self.assertEqual(fleet.remove(through, key), 200)
                took = (gone_everywhere(services, key) if count is None else
                        listed_everywhere(services, key, count))
                self.assertIsNotNone(took, f"{action} {key} was not listed everywhere in 5 s")
                worst = max(worst, time.monotonic() - began)
        self.assertLess(worst, 0.1, f"the slowest change took {worst * 1000:.1f} ms")
        self.assertConverged(services, fleet.acked, 1)
        # Applied once everywhere: each instance applied every change of the stream.
        changes = len(redis.command("XRANGE", "serverlist:changes", "-", "+"))
        self.assertEqual(changes, len(steps))
        for s in services:
            self.assertIn(f"serverlist_redis_changes_applied_total {changes}",
                          s.get("/metrics").body.decode().splitlines())

    def test_a_write_is_answered_with_what_applying_it_did(self):
        redis = self.redis()
        a, b = self.instances(redis, 2)
        first = a.register(201, 1, "room", online=3)
        self.assertEqual((first.status, first.json()["result"]), (201, "registered"))
        again = b.register(201, 1, "room", online=4)
        self.assertEqual((again.status, again.json()["result"]), (200, "refreshed"))
        self.assertEqual(again.json()["server"]["onlineCount"], 4)
        moved = a.register(201, 1, "room", online=4, address="192.0.2.99")
        self.assertEqual(moved.json()["result"], "replaced")
        self.assertEqual(b.get("/v1/servers/201/1").json()["server"]["address"], "192.0.2.99")
        self.assertError(b.call("PUT", "/v1/servers/201/2/online", {"onlineCount": 1}), 404)
        self.assertError(a.call("DELETE", "/v1/servers/201/2"), 404)
        self.assertEqual(b.call("DELETE", "/v1/servers/201/1").json()["result"], "removed")
        self.assertError(a.call("DELETE", "/v1/servers/201/1"), 404)
        # An event stream of another instance tells of the changes, as without Redis.
        stream = EventStream(b, last_event_id=None)
        self.addCleanup(stream.close)
        self.assertEqual(stream.next()["event"], "snapshot")
        a.register(202, 5, "room", online=8)
        event = stream.next()
        self.assertEqual((event["event"], event["data"]["server"]["serverId"]), ("registered", 5))
        # None of the refused writes wrote anything; the others one entry each.
        self.assertEqual(len(redis.command("XRANGE", "serverlist:changes", "-", "+")), 5)

    def test_writes_that_arrive_together_are_stored_together_each_with_its_own_answer(self):
        redis = self.redis()
        a, b = self.instances(redis, 2)
        # Each thread one server's life through a, all at once: registered, counted, a
        # count for a server that is not there, removed, removed again.
        steps = [("PUT", "", {"stationId": 0, "serverName": "room", "onlineCount": 1,
                              "address": "192.0.2.1", "port": 7000}, 201, "registered"),
                 ("PUT", "/online", {"onlineCount": 7}, 200, "updated"),
                 ("PUT", "+1000/online", {"onlineCount": 7}, 404, None),
                 ("DELETE", "", None, 200, "removed"),
                 ("DELETE", "", None, 404, None)]
        keys = [(kind, server) for kind in KINDS for server in range(1, 6)]
        answers = {}

        def life(key):
            connection = a.connection(timeout=10)
            try:
                for method, suffix, body, _, _ in steps:
                    server = key[1] + 1000 if suffix.startswith("+1000") else key[1]
                    path = f"/v1/servers/{key[0]}/{server}{suffix.replace('+1000', '')}"
                    answer = a.call(method, path, body, check=False, connection=connection)
                    answers.setdefault(key, []).append(
                        (answer.status, answer.json().get("result")))
            finally:
                connection.close()

        threads = [threading.Thread(target=life, args=(key,)) for key in keys]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        expected = [(status, result) for _, _, _, status, result in steps]
        for key in keys:
            self.assertEqual(answers.get(key), expected, key)
        self.assertConverged([a, b], {}, 2)
        writes = len(steps) * len(keys)
        scripts = redis.calls("evalsha")
        self.assertEqual(len(redis.command("XRANGE", "serverlist:changes", "-", "+")),
                         3 * len(keys))
        self.assertLess(scripts, writes, "no two writes went to Redis together")
        self.assertIn(f"serverlist_redis_changes_applied_total {3 * len(keys)}",
                      b.get("/metrics").body.decode().splitlines())

    def test_writes_to_the_same_servers_through_two_instances_at_once_end_in_the_streams_order(self):
        # Each instance applies its own writes as soon as Redis numbers them, unless a change
        # of another instance comes before them: whichever way, every instance must end with
        # the last count of each server in the stream, and apply every change once.
        redis = self.redis()
        services = self.instances(redis, 3)
        fleet = Fleet()
        keys = [(kind, 1) for kind in KINDS]
        for key in keys:
            self.assertEqual(fleet.register(services[0], key, 0), 201)

        def writer(through, base):
            connection = through.connection(timeout=10)
            try:
                for i in range(40):
                    for key in keys:
                        status = fleet.online(through, key, base + i, connection=connection)
                        self.assertEqual(status, 200)
            finally:
                connection.close()

        threads = [threading.Thread(target=writer, args=(services[i % 2], 1000 * (i + 1)))
                   for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        entries = redis.command("XRANGE", "serverlist:changes", "-", "+")
        last = {}
        for _, fields in entries:
            entry = dict(zip(fields[::2], fields[1::2]))
            if entry[b"t"] == b"o":
                kind, server = entry[b"f"].decode().split(":")
                last[(int(kind), int(server))] = int(entry[b"c"])
        self.assertEqual(len(entries), len(keys) * (1 + 4 * 40))
        self.assertEqual(set(last), set(keys))
        self.assertConverged(services, last, 5)
        for s in services:
            self.assertIn(f"serverlist_redis_changes_applied_total {len(entries)}",
                          s.get("/metrics").body.decode().splitlines())

    def test_a_lease_lapses_the_same_way_everywhere_and_once(self):
        redis = self.redis()
        services = self.instances(redis, 3, "--lease", "2")
        began = time.monotonic()
        self.assertEqual(services[0].register(201, 1, "renewed", online=5).status, 201)
        self.assertEqual(services[1].register(201, 2, "left", online=6).status, 201)
        time.sleep(1.0)
        # The last write, through another instance, renews the lease for all of them.
        self.assertEqual(services[2].call("PUT", "/v1/servers/201/1/online",
                                          {"onlineCount": 7}).status, 200)
        renewed = time.monotonic()
        left = gone_everywhere(services, (201, 2))
        self.assertIsNotNone(left)
        self.assertGreater(time.monotonic() - began, 1.9)
        self.assertTrue(all(listed(s).get((201, 1)) == 7 for s in services))
        gone = gone_everywhere(services, (201, 1))
        self.assertIsNotNone(gone)
        self.assertGreater(time.monotonic() - renewed, 1.9)
        self.assertLess(time.monotonic() - renewed, 3.5)
        # Removed everywhere once: one expiry in the stream for each, counted by all.
        entries = redis.command("XRANGE", "serverlist:changes", "-", "+")
        expired = [dict(zip(e[1][::2], e[1][1::2]))[b"f"] for e in entries
                   if dict(zip(e[1][::2], e[1][1::2]))[b"t"] == b"x"]
        self.assertEqual(sorted(expired), [b"201:1", b"201:2"])
        for s in services:
            self.assertEqual(s.get("/v1/status").json()["leasesExpired"], 2)
            self.assertIn("lease lapsed: server 1 of kind 201 'renewed' removed", s.stderr())

    def test_an_instance_that_starts_late_reads_the_registry_and_its_leases(self):
        redis = self.redis()
        a = self.instance(redis, "--lease", "3")
        began = time.monotonic()
        a.register(201, 1, "lapses", online=1)
        a.register(201, 2, "stays", online=2)
        time.sleep(1.5)
        a.call("PUT", "/v1/servers/201/2/online", {"onlineCount": 3})
        a.stop()
        # 201/1's lease lapses with no instance there to expire it.
        time.sleep(max(0.0, 3.2 - (time.monotonic() - began)))
        b = self.instance(redis, "--lease", "3")
        self.assertEqual(listed(b), {(201, 2): 3})  # read before it listens
        lease = b.get("/v1/servers/201/2").json()["leaseSeconds"]
        self.assertLess(lease, 1.4)  # what was left of it, not a new one
        self.assertIsNotNone(gone_everywhere([b], (201, 2)))
        self.assertEqual(redis.command("HLEN", "serverlist:servers"), 0)


class Settings(SharedTest):

    def test_password_from_the_environment_and_never_shown(self):
        secret = "pa55-redis-7f3c"
        redis = self.redis(password=secret)
        good = self.instance(redis, "--redis-password-env", "MY_REDIS_PASSWORD",
                             environment={"MY_REDIS_PASSWORD": secret})
        self.assertEqual(good.register(201, 1, "room").status, 201)
        self.assertEqual(good.get("/readyz").status, 200)
        wrong = self.instance(redis, environment={"SERVERLIST_REDIS_PASSWORD": "not-it"})
        none = self.instance(redis)
        for refused in (wrong, none):
            ready = self.assertError(refused.get("/readyz"), 503)
            self.assertIn(f"Redis at 127.0.0.1:{redis.port}", ready["error"])
            self.assertError(refused.register(201, 2, "room"), 503, text="not stored")
        self.assertIn("WRONGPASS", wrong.get("/readyz").json()["error"])
        self.assertIn("NOAUTH", none.get("/readyz").json()["error"])
        for s in (good, wrong):
            for text in (s.stderr(), s.get("/metrics").body.decode(),
                         s.get("/readyz").body.decode()):
                self.assertNotIn(secret, text)
                self.assertNotIn("not-it", text)

    def test_options_that_cannot_hold(self):
        directory = self.service(start=False).directory
        cases = [
            (["--redis", "127.0.0.1:6379", "--redis-password", "x"], {}, "never taken from"),
            (["--redis-password=x"], {}, "never taken from the command line"),
            (["--redis", "redis://:pw@127.0.0.1:6379"], {}, "not a URL"),
            (["--redis", "127.0.0.1:70000"], {}, "--redis takes HOST:PORT"),
            (["--redis", "[::1"], {}, "--redis takes HOST:PORT"),
            (["--redis", "127.0.0.1:"], {}, "--redis takes HOST:PORT"),
            (["--redis-prefix", "a:"], {}, "need --redis"),
            (["--redis", "127.0.0.1:1", "--redis-password-env", "NO_SUCH_VARIABLE"], {},
             "--redis-password-env names NO_SUCH_VARIABLE, which is not set"),
            (["--redis", "127.0.0.1:1", "--redis-prefix", ""], {}, "must not be empty"),
            (["--redis", "127.0.0.1:1", "--redis-timeout", "0"], {}, "--redis-timeout"),
            (["--redis", "127.0.0.1:1", "--redis-stream-length", "5"], {}, "at least 100"),
        ]
        for arguments, environment, reason in cases:
            with self.subTest(arguments=arguments):
                env = dict(os.environ, **environment)
                env.pop("SERVERLIST_REDIS_PASSWORD", None)
                result = subprocess.run([SERVERLIST, "serve"] + arguments, cwd=directory,
                                        env=env, capture_output=True, timeout=20)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(reason, result.stderr.decode())
        help_text = subprocess.run([SERVERLIST, "serve", "--help"], capture_output=True,
                                   check=True).stdout.decode()
        for option in ["--redis ", "--redis-password-env", "--redis-prefix", "--redis-timeout",
                       "--redis-stream-length"]:
            self.assertIn(option, help_text)

    def test_platforms_with_their_own_prefix_share_one_redis_apart(self):
        redis = self.redis()
        first = self.instance(redis, "--redis-prefix", "east:")
        second = self.instance(redis, "--redis-prefix", "west:")
        first.register(201, 1, "east room", online=1)
        second.register(201, 1, "west room", online=2)
        second.register(202, 2, "west only", online=3)
        time.sleep(0.2)
        self.assertEqual(listed(first), {(201, 1): 1})
        self.assertEqual(listed(second), {(201, 1): 2, (202, 2): 3})
        self.assertEqual(sorted(redis.command("KEYS", "*")),
                         [b"east:changes", b"east:count", b"east:servers", b"west:changes",
                          b"west:count", b"west:servers"])

    def test_unreachable_at_start_it_listens_refuses_writes_and_comes_in_later(self):
        redis = self.redis()
        redis.stop()
        began = time.monotonic()
        svc = self.service("--redis", f"127.0.0.1:{redis.port}", "--redis-timeout", "0.5")
        self.assertLess(time.monotonic() - began, 10)
        self.assertError(svc.get("/readyz"), 503, text="out of reach")
        self.assertEqual(svc.get("/v1/regions/1").status, 200)
        self.assertError(svc.register(201, 1, "room"), 503, text="not stored")
        metrics = svc.get("/metrics").body.decode().splitlines()
        self.assertIn("serverlist_redis_up 0", metrics)
        # It keeps trying, with backoff: attempts 0.1 s apart, doubling, would make six in
        # the first 3.5 s (jitter takes up to half of each wait off: seven); a fixed pause
        # of 0.1 s would make 35.
        time.sleep(max(0.0, 3.5 - (time.monotonic() - began)))
        attempts = next(float(line.split()[1]) for line in
                        svc.get("/metrics").body.decode().splitlines()
                        if line.startswith("serverlist_redis_faults_total "))
        self.assertGreaterEqual(attempts, 3)
        self.assertLessEqual(attempts, 10)
        # Redis comes up on that port: the instance connects on its own.
        redis.start()
        self.assertIsNotNone(wait_until(lambda: svc.get("/readyz").status == 200, 10))
        self.assertEqual(svc.register(201, 1, "room").status, 201)
        self.assertIn("cannot reach Redis at", svc.stderr())
        self.assertIn(f"shared through Redis at 127.0.0.1:{redis.port} as serverlist-",
                      svc.stderr())

    def test_on_a_replica_it_is_not_ready_and_refuses_writes(self):
        master = self.redis()
        replica = self.redis()
        replica.command("REPLICAOF", "127.0.0.1", str(master.port))
        self.assertIsNotNone(wait_until(
            lambda: b"master_link_status:up" in replica.command("INFO", "replication"), 10))
        self.assertEqual(self.instance(master).register(201, 1, "room").status, 201)
        svc = self.instance(replica, "--redis-timeout", "0.5")
        for _ in range(4):  # not now and then, but all along
            ready = self.assertError(svc.get("/readyz"), 503)
            self.assertIn("READONLY", ready["error"])
            self.assertError(svc.register(201, 2, "room"), 503, text="not stored")
            time.sleep(0.3)
        self.assertEqual(master.command("HLEN", "serverlist:servers"), 1)

    def test_promtool_accepts_the_metrics_with_redis(self):
        redis = self.redis()
        svc = self.instance(redis)
        svc.register(201, 1, "a", online=30)
        svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 31})
        answer = svc.get("/metrics")
        checked = subprocess.run([os.environ["PROMTOOL"], "check", "metrics"], input=answer.body,
                                 capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        lines = answer.body.decode().splitlines()
        for expected in ["serverlist_redis_up 1", "serverlist_redis_syncs_total 1",
                         "serverlist_redis_writes_stored_total 2",
                         "serverlist_redis_changes_applied_total 2",
                         "serverlist_redis_writes_pending 0", "serverlist_redis_faults_total 0"]:
            self.assertIn(expected, lines)
        # Its commands are the handshake, the registry read, the two writes and the reads
        # of the stream, as Redis itself counted them.
        name = instance_name(svc)
        self.assertEqual(len(redis.clients(name)), 2)
        sent = int(next(line.split()[1] for line in lines
                        if line.startswith("serverlist_redis_commands_total ")))
        self.assertEqual(redis.calls("evalsha"), 2)
        counted = sum(redis.calls(c) for c in
                      ["client|setname", "script|load", "eval", "evalsha", "xread"])
        # Redis counts the XREAD that waits for changes when it ends.
        self.assertIn(sent - counted, (0, 1), (sent, counted))


if __name__ == "__main__":
    unittest.main()
