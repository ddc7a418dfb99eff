"""Faults of instances sharing one list through a real Redis, each followed by the check
that every instance lists exactly the servers whose leases are live, with their last
online counts: an instance killed and started again, Redis stopped under writes, Redis
restarted empty, a burst of changes while one instance reconnects and another falls
behind the stream's end."""

import signal
import time
import unittest

from redistest import KINDS, Fleet, SharedTest, Writers, instance_name, listed
from servicetest import wait_until

SERVERS = [(kind, server) for kind in KINDS for server in range(1, 6)]  # 30


def metric(service, name):
    for line in service.get("/metrics").body.decode().splitlines():
        if line.startswith(name + " "):
            return float(line.split()[1])
    raise AssertionError(f"no metric {name}")


class Faults(SharedTest):

    def register_all(self, fleet, services, keys=SERVERS):
        for i, key in enumerate(keys):
            self.assertEqual(fleet.register(services[i % len(services)], key, i), 201)

    def test_an_instance_killed_and_started_again(self):
        redis = self.redis()
        a, b, c = services = self.instances(redis, 3, "--lease", "4")
        fleet = Fleet()
        self.register_all(fleet, services)
        b.process.kill()
        b.process.wait()
        # Its game servers register again through another instance, but for a few that
        # stop: those expire everywhere.
        through_b = SERVERS[1::3]
        stopped = through_b[:4]
        live = [key for key in SERVERS if key not in stopped]
        for i, key in enumerate(live):
            fleet.online(a if i % 2 else c, key, 100 + i)
        b.start()  # it reads the registry before it listens
        expected = {key: fleet.acked[key] for key in SERVERS}
        self.assertEqual(listed(b), expected)
        self.assertConverged(services, expected, 1)
        # The live ones keep sending, through all three; the stopped ones lapse.
        writers = Writers(fleet, services, live, threads=2, pause=0.05)
        try:
            time.sleep(5)
        finally:
            writers.stop()
        for key in stopped:
            fleet.acked.pop(key)
        self.assertConverged(services, fleet.acked, 3)
        for s in services:
            self.assertIn("lease lapsed", s.stderr())

    def test_redis_stopped_for_10_seconds_under_writes(self):
        redis = self.redis()
        services = self.instances(redis, 3, "--redis-timeout", "1", "--lease", "60")
        fleet = Fleet()
        self.register_all(fleet, services)
        before = dict(fleet.acked)
        writers = Writers(fleet, services, SERVERS, threads=3, pause=0.02)
        try:
            time.sleep(0.5)
            redis.signal(signal.SIGSTOP)
            stopped = time.monotonic()
            # Found out within the timeout and the stream's wait: not ready, reads answer.
            for s in services:
                self.assertIsNotNone(wait_until(lambda: s.get("/readyz").status == 503, 4))
                self.assertEqual(metric(s, "serverlist_redis_up"), 0)
                self.assertEqual(s.get("/v1/regions/1").status, 200)
            held = [listed(s) for s in services]
            refused = services[0].register(201, 99, "during the stop", check=False)
            self.assertEqual(refused.status, 503)
            self.assertIn("not stored", refused.json()["error"])
            time.sleep(max(0.0, 10 - (time.monotonic() - stopped)))
            self.assertEqual([listed(s) for s in services], held)  # nothing moved meanwhile
            fleet_refused = fleet.refused
        finally:
            redis.signal(signal.SIGCONT)
            writers.stop()
        self.assertGreater(fleet_refused, 10)
        for s in services:
            self.assertIsNotNone(wait_until(lambda: s.get("/readyz").status == 200, 10))
        # A write refused because Redis did not answer in time never lands later, not
        # even the ones Redis found waiting on its connections when it went on: what is
        # listed is what was answered as stored, or a write that Redis may have run just
        # before it stopped (its answer lost), never one sent after.
        self.assertNotEqual(fleet.acked, before)
        time.sleep(1)
        seen = listed(services[0])
        self.assertConverged(services, seen, 5)
        for key in SERVERS:
            if seen.get(key) == fleet.acked.get(key):
                continue
            late = [count for sent, count, status in fleet.sent.get(key, [])
                    if count == seen.get(key) and status != 200]
            self.assertTrue(late, f"{key} lists {seen.get(key)}, which was never sent")
            self.assertTrue(all(sent < stopped for sent, count, status in fleet.sent[key]
                                if count == seen[key]),
                            f"{key} lists {seen[key]}, refused after Redis had stopped")
        fleet.settle(services)
        self.assertConverged(services, fleet.acked, 5)

    def test_redis_restarted_empty(self):
        redis = self.redis()
        services = self.instances(redis, 3, "--lease", "60")
        fleet = Fleet()
        self.register_all(fleet, services)
        held = dict(fleet.acked)
        redis.stop()
        for s in services:  # until it is back, they answer with what they hold
            self.assertIsNotNone(wait_until(lambda: s.get("/readyz").status == 503, 5))
            self.assertEqual(listed(s), held)
        redis.start()
        for s in services:
            self.assertIsNotNone(wait_until(lambda: s.get("/readyz").status == 200, 10))
        # Redis has nothing: the instances drop what it lost, and the game servers' next
        # writes (404: they register again) rebuild it; the ones that do not come back
        # stay gone.
        self.assertConverged(services, {}, 5)
        back = SERVERS[::2]
        for key in SERVERS:
            if key not in back:
                fleet.wanted.pop(key)
                fleet.acked.pop(key)
        fleet.settle(services, everything=True)
        self.assertConverged(services, {key: held[key] for key in back}, 5)
        for s in services:
            self.assertIn("is back: read the registry", s.stderr())

    def test_a_burst_while_one_instance_reconnects_and_one_falls_behind(self):
        redis = self.redis()
        length = ["--redis-stream-length", "1000"]
        a, b, c = services = self.instances(redis, 3, *length)
        fleet = Fleet()
        keys = [(kind, server) for kind in KINDS for server in range(1, 18)]  # 102
        self.register_all(fleet, services, keys)
        name = instance_name(b)
        writers = Writers(fleet, [a, b], keys, threads=4, pause=0)
        try:
            began = time.monotonic()
            while writers.sent < 2000:
                time.sleep(0.01)
            # b loses its connections to Redis under the burst and connects again.
            for client in redis.clients(name):
                redis.command("CLIENT", "KILL", "ID", client)
            # c stops following while more changes than the stream keeps go by.
            # It stays stopped past its XREAD's deadline too: the answer that waits in its
            # socket when it runs again is no sign of a silent Redis.
            c.send_signal(signal.SIGSTOP)
            stopped = time.monotonic()
            mark = writers.sent
            while writers.sent < mark + 3000 or time.monotonic() - stopped < 3.5:
                time.sleep(0.01)
            c.send_signal(signal.SIGCONT)
            while writers.sent < 10000:
                time.sleep(0.01)
        finally:
            c.send_signal(signal.SIGCONT)
            writers.stop()
        took = time.monotonic() - began
        fleet.settle(services)
        self.assertConverged(services, fleet.acked, 10)
        self.assertGreaterEqual(metric(b, "serverlist_redis_faults_total"), 1)
        self.assertGreaterEqual(metric(b, "serverlist_redis_syncs_total"), 2)
        self.assertIn("trimmed past this instance's place", c.stderr())
        self.assertGreaterEqual(metric(c, "serverlist_redis_syncs_total"), 2)
        self.assertLessEqual(redis.command("XLEN", "serverlist:changes"), 1200)
        print(f"\n{writers.sent} changes in {took:.1f} s, {fleet.refused} refused")


if __name__ == "__main__":
    unittest.main()
