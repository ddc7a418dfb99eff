"""A randomised history (fixed seed) of registrations, online counts, removals and faults,
through three instances sharing one real Redis, checked after every fault and at the end
against the model of what must be listed: what the instances answered as stored, nothing
lost and nothing resurrected."""

import random
import signal
import time
import unittest

from redistest import KINDS, Fleet, SharedTest, instance_name
from servicetest import wait_until

SEED = 20261225
STEPS = 600
FAULTS = ["instance killed", "Redis stopped", "Redis restarted empty", "connections killed"]


class History(SharedTest):

    def test_a_randomised_history_against_a_model(self):
        rng = random.Random(SEED)
        redis = self.redis()
        services = self.instances(redis, 3, "--redis-timeout", "0.5", "--lease", "300")
        fleet = Fleet()
        keys = [(kind, server) for kind in KINDS for server in range(1, 9)]
        happened = {fault: 0 for fault in FAULTS}

        def change(through):
            key = rng.choice(keys)
            if key in fleet.acked and rng.random() < 0.2:
                fleet.remove(through, key)
            else:
                fleet.send(through, key, rng.randrange(100000))

        def all_ready():
            for s in services:
                self.assertIsNotNone(wait_until(lambda: s.get("/readyz").status == 200, 15),
                                     s.stderr()[-2000:])

        for step in range(STEPS):
            if rng.random() > 0.03:
                change(rng.choice(services))
                continue
            fault = rng.choice(FAULTS)
            happened[fault] += 1
            with self.subTest(step=step, fault=fault):
                if fault == "instance killed":
                    victim = rng.choice(services)
                    victim.process.kill()
                    victim.process.wait()
                    others = [s for s in services if s is not victim]
                    for _ in range(10):
                        change(rng.choice(others))
                    victim.start()
                elif fault == "Redis stopped":
                    redis.signal(signal.SIGSTOP)
                    began = time.monotonic()
                    for _ in range(5):
                        change(rng.choice(services))
                    time.sleep(max(0.0, 1.5 - (time.monotonic() - began)))
                    redis.signal(signal.SIGCONT)
                elif fault == "Redis restarted empty":
                    redis.restart_empty()
                    all_ready()
                    fleet.settle(services, everything=True)  # they all register again
                else:
                    victim = rng.choice(services)
                    for client in redis.clients(instance_name(victim)):
                        redis.command("CLIENT", "KILL", "ID", client)
                    for _ in range(5):
                        change(rng.choice(services))
                all_ready()
                fleet.settle(services)
                self.assertConverged(services, fleet.acked, 10)
        fleet.settle(services)
        self.assertConverged(services, fleet.acked, 10)
        self.assertTrue(all(happened.values()), happened)
        self.assertGreater(len(fleet.acked), 10)
        print(f"\n{STEPS} steps, faults {happened}, {len(fleet.acked)} servers listed at the "
              f"end, {fleet.refused} writes refused")


if __name__ == "__main__":
    unittest.main()
