"""Thousands of malformed and hostile requests from a fixed-seed generator: the service
answers each within the rules (never 5xx, no write without the token) and afterwards lists
every registered server as before and still answers."""

import collections
import json
import random
import socket
import unittest

from servicetest import ServiceTest

SEED = 20261225
REQUESTS = 10000
TOKEN = "hostile-test-token"
REGISTERED = [(201, 1), (201, 2), (101, 1), (401, 7), (9999, 3)]

METHODS = [b"GET", b"PUT", b"POST", b"DELETE", b"HEAD", b"OPTIONS", b"PATCH", b"CONNECT",
           b"TRACE", b"G\x00T", b"get", b"", b"X" * 300]
PATHS = [b"/", b"/v1/catalogue", b"/v1/regions", b"/v1/regions/1", b"/v1/regions/65536",
         b"/v1/kinds/201/servers", b"/v1/servers", b"/v1/servers/201/1", b"/v1/servers/201/2",
         b"/v1/servers/101/1/online", b"/v1/servers/9999/3", b"/v1/reload", b"/v1/events",
         b"/metrics", b"/healthz", b"/v1/servers/201/1/../2", b"/v1/servers/%32%30%31/1",
         b"/v1//servers", b"//", b"*", b"http://x/v1/servers", b"/v1/servers/201/1?x=\x00",
         b"/" + b"a" * 9000, b"/v1/servers/-1/-1", b"/v1/servers/201/1/online/more",
         "/v1/regions/区".encode(), b"/v1/servers/201/99999999999999999999"]
VERSIONS = [b"HTTP/1.1", b"HTTP/1.0", b"HTTP/2.0", b"HTTP/1.1x", b"", b"HTTP/9"]


def registration(rng):
    body = {"stationId": rng.choice([0, 1, 65535, 65536, -1, "x", None, 1.5]),
            "serverName": rng.choice(["room", "斗地主", "长" * 18, "", "\u0000", "🎲", 7, None]),
            "onlineCount": rng.choice([0, 1, 4294967295, 4294967296, -3, 2.5e10, True]),
            "address": rng.choice(["192.0.2.1", "::1", "host.example", "", "1.2.3", None]),
            "port": rng.choice([1, 65535, 0, 70000, "80", None])}
    for name in list(body):
        if body[name] is None or rng.random() < 0.1:
            body.pop(name)
    if rng.random() < 0.1:
        body[rng.choice(["extra", "kindId", "__proto__"])] = 1
    return json.dumps(body, ensure_ascii=False).encode("utf-8")


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if not data:
            break
        where = rng.randrange(len(data))
        choice = rng.random()
        if choice < 0.4:
            data[where] = rng.randrange(256)
        elif choice < 0.7:
            del data[where:where + rng.randint(1, 8)]
        else:
            data[where:where] = rng.choice([b"\xff", b"\x00", b"{", b"\"", b"\\u", b"[" * 50,
                                            b"9" * 40, b"\r\n"])
    return bytes(data)


def body_for(rng):
    choice = rng.random()
    if choice < 0.5:
        return registration(rng)
    if choice < 0.6:
        return json.dumps({"onlineCount": rng.choice([1, -1, 2 ** 40, "x"])}).encode()
    if choice < 0.7:
        return b"[" * rng.randint(1, 5000)
    if choice < 0.8:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 300)))
    return mutate(rng, registration(rng))


def request(rng):
    """One request, usually almost well-formed."""
    if rng.random() < 0.08:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 3000)))
    method = rng.choice(METHODS)
    path = rng.choice(PATHS)
    if method in (b"PUT", b"DELETE") and rng.random() < 0.6:  # aimed at a registered server
        kind, server = rng.choice(REGISTERED)
        path = b"/v1/servers/%d/%d" % (kind, server) + (b"/online" if rng.random() < 0.3 else b"")
    version = rng.choice(VERSIONS) if rng.random() < 0.1 else b"HTTP/1.1"
    headers = [b"Host: 127.0.0.1"]
    body = body_for(rng) if rng.random() < 0.6 else b""
    if rng.random() < 0.5:
        headers.append(rng.choice([b"Content-Type: application/json", b"Content-Type: text/plain",
                                   b"Content-Type: application/json; charset=latin1",
                                   b"Content-Type: "]))
    auth = rng.random()
    if auth < 0.3:
        headers.append(rng.choice([b"Authorization: Bearer wrong", b"Authorization: Bearer ",
                                   b"Authorization: Basic eDp5", b"Authorization: bearer " +
                                   TOKEN.encode()[:-1], b"Authorization: Bearer " +
                                   TOKEN.encode() + b"x"]))
    framing = rng.random()
    if framing < 0.6:
        headers.append(b"Content-Length: %d" % len(body))
    elif framing < 0.7:
        headers.append(b"Content-Length: " + rng.choice([b"-1", b"99999999999999999999", b"abc",
                                                         b"%d, %d" % (len(body), len(body) + 1)]))
    elif framing < 0.8:
        headers.append(b"Transfer-Encoding: chunked")
        body = b"%x\r\n" % len(body) + body + b"\r\n" + rng.choice([b"0\r\n\r\n", b"zz\r\n",
                                                                     b"FFFFFFFFFFFF\r\n", b""])
    if rng.random() < 0.05:
        headers.append(b"Expect: 100-continue")
    if rng.random() < 0.05:
        headers.append(b"X-Huge: " + b"h" * rng.choice([100, 17000, 70000]))
    if rng.random() < 0.05:
        headers.append(b"Last-Event-ID: " + rng.choice([b"x-1", b"\xff\xfe", b"-" * 200]))
    if rng.random() < 0.1:
        headers.append(mutate(rng, b"Broken-Header: value"))
    data = method + b" " + path + b" " + version + b"\r\n" + b"\r\n".join(headers) + b"\r\n\r\n"
    data += body
    if rng.random() < 0.1:
        data = data[:rng.randrange(len(data) + 1)]  # cut off
    if rng.random() < 0.05:
        data += data  # pipelined
    return data


class Hostile(ServiceTest):
    def test_hostile_requests_lose_nothing(self):
        svc = self.service("--lease", "600", environment={"SERVERLIST_TOKEN": TOKEN})
        auth = {"Authorization": "Bearer " + TOKEN}
        for kind, server in REGISTERED:
            self.assertEqual(svc.register(kind, server, f"room {kind}-{server}", online=server,
                                          headers=auth).status, 201)
        before = svc.get("/v1/servers").json()
        catalogue = svc.get("/v1/catalogue").json()

        rng = random.Random(SEED)
        statuses = collections.Counter()
        for number in range(REQUESTS):
            data = request(rng)
            answer = b""
            with socket.create_connection((svc.host, svc.port), timeout=5) as s:
                try:
                    # The service may answer and close before it has read everything.
                    s.sendall(data)
                    s.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                try:
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        answer += chunk
                except ConnectionResetError:
                    statuses["reset"] += 1
            if not answer:
                statuses["closed"] += 1
                continue
            self.assertTrue(answer.startswith(b"HTTP/1.1 "), (number, data[:200], answer[:200]))
            for status in [int(line[9:12]) for line in answer.split(b"\r\n")
                           if line.startswith(b"HTTP/1.1 ")]:
                statuses[status] += 1
                self.assertLess(status, 500, (number, data[:300], answer[:300]))
                self.assertNotIn(status, (201,), (number, data[:300]))
        print("\nanswers to %d hostile requests: %s" % (REQUESTS, dict(statuses)))
        self.assertGreater(statuses[400], 1000)
        self.assertGreater(statuses[401], 300)

        self.assertEqual(svc.get("/v1/servers").json(), before)
        self.assertEqual(svc.get("/v1/catalogue").json(), catalogue)
        self.assertEqual(svc.get("/healthz").status, 200)
        self.assertEqual(svc.process.poll(), None)


if __name__ == "__main__":
    unittest.main()
