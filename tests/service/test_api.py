"""The API of `serverlist serve` through a real HTTP client: every route's main path and
its errors, each answer checked against the OpenAPI document; ETags; leases; reloads;
who may write; the limits; the event stream; a stop with requests under way."""

import json
import os
import signal
import socket
import sqlite3
import subprocess
import threading
import time
import unittest

from servicetest import (SERVERLIST, EventStream, Service, ServiceTest, make_catalogue,
                         wait_until)


class Reads(ServiceTest):
    """The lists, on the sample catalogue."""

    def setUp(self):
        self.svc = self.service()

    def test_catalogue_is_what_show_json_prints(self):
        shown = subprocess.run([SERVERLIST, "-q", "--sqlite", "sample.db", "show", "--json"],
                               cwd=self.svc.directory, check=True, capture_output=True)
        self.assertEqual(self.svc.get("/v1/catalogue").json(), json.loads(shown.stdout))

    def test_every_list_answers_and_validates(self):
        for path in ["/v1/catalogue", "/v1/regions", "/v1/regions/1", "/v1/regions/3",
                     "/v1/kinds/201/servers", "/v1/servers", "/v1/status", "/healthz",
                     "/readyz", "/"]:
            answer = self.svc.get(path)
            self.assertEqual(answer.status, 200, path)
        regions = self.svc.get("/v1/regions").json()["regions"]
        self.assertEqual([r["regionId"] for r in regions], [1, 2, 3])
        region = self.svc.get("/v1/regions/1").json()
        # The region's own order: its kinds by their type's order, then their SortID.
        self.assertEqual([k["kindId"] for k in region["kinds"]], [101, 102, 201, 202, 401, 402])
        self.assertEqual(self.svc.get("/v1/openapi.json").json()["openapi"], "3.1.0")

    def test_head_answers_the_length_without_the_body(self):
        full = self.svc.get("/v1/regions/2")
        head = self.svc.call("HEAD", "/v1/regions/2")
        self.assertEqual(head.status, 200)
        self.assertEqual(head.body, b"")
        self.assertEqual(head.header("Content-Length"), str(len(full.body)))

    def test_unknown_routes_and_ids(self):
        cases = [
            ("/nothing", 404, None), ("/v1/regions/9", 404, None),
            ("/v1/kinds/999/servers", 404, None), ("/v1/servers/201/1", 404, None),
            ("/v1/regions/65536", 400, "region"), ("/v1/regions/x", 400, "region"),
            ("/v1/kinds/-1/servers", 400, "kind"), ("/v1/servers/201/70000", 400, "server"),
            ("/v1/regions/1/extra", 404, None), ("/v1", 404, None),
        ]
        for path, status, field in cases:
            with self.subTest(path=path):
                answer = self.svc.get(path, check=self.svc.api.template(path) is not None)
                self.assertError(answer, status, field)
                self.svc.api.validate(self.svc.api.schema("Error"), answer.json())

    def test_wrong_methods_say_what_is_allowed(self):
        cases = [("DELETE", "/v1/regions", "GET, HEAD"), ("POST", "/v1/servers/1/2",
                 "GET, HEAD, PUT, DELETE"), ("GET", "/v1/reload", "POST"),
                 ("GET", "/v1/servers/1/2/online", "PUT"), ("PUT", "/metrics", "GET, HEAD"),
                 ("PATCH", "/v1/catalogue", "GET, HEAD")]
        for method, path, allowed in cases:
            with self.subTest(method=method, path=path):
                answer = self.svc.call(method, path, check=False)
                self.assertError(answer, 405)
                self.assertEqual(answer.header("Allow"), allowed)
        options = self.svc.call("OPTIONS", "/v1/servers/1/2", check=False)
        self.assertEqual((options.status, options.header("Allow")), (204, "GET, HEAD, PUT, DELETE"))


class Writes(ServiceTest):
    def setUp(self):
        self.svc = self.service()

    def test_register_refresh_replace_online_remove(self):
        answer = self.svc.register(201, 1, "斗地主一区", online=120, station=2011,
                                   address="192.0.2.10", port=7000)
        self.assertEqual(answer.status, 201)
        self.assertEqual(answer.header("Location"), "/v1/servers/201/1")
        written = answer.json()
        self.assertEqual((written["result"], written["regions"], written["kindOnlineCount"]),
                         ("registered", [1, 2], 120))
        self.assertEqual(written["server"]["address"], "192.0.2.10")
        server = self.svc.get("/v1/regions/1").json()["servers"]
        self.assertEqual([(s["serverId"], s["serverName"], s["address"], s["port"]) for s in server],
                         [(1, "斗地主一区", "192.0.2.10", 7000)])
        self.assertEqual(self.svc.get("/v1/regions/3").json()["servers"], [])

        again = self.svc.register(201, 1, "斗地主一区", online=130, station=2011,
                                  address="192.0.2.10", port=7000)
        self.assertEqual((again.status, again.json()["result"], again.json()["kindOnlineCount"]),
                         (200, "refreshed", 130))
        moved = self.svc.register(201, 1, "斗地主一区", online=130, station=2011,
                                  address="2001:db8::7", port=7001)
        self.assertEqual(moved.json()["result"], "replaced")
        self.assertEqual(moved.json()["server"]["address"], "2001:db8::7")

        self.svc.register(201, 2, "斗地主二区", online=5, address="192.0.2.11")
        online = self.svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 200})
        self.assertEqual((online.json()["result"], online.json()["kindOnlineCount"]),
                         ("updated", 205))
        kind = self.svc.get("/v1/kinds/201/servers").json()
        self.assertEqual(kind["kind"]["onlineCount"], 205)
        self.assertEqual([s["serverId"] for s in kind["servers"]], [1, 2])

        removed = self.svc.call("DELETE", "/v1/servers/201/1")
        self.assertEqual((removed.status, removed.json()["kindOnlineCount"]), (200, 5))
        self.assertError(self.svc.call("DELETE", "/v1/servers/201/1"), 404)
        self.assertError(self.svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 1}), 404)
        # The component's own region copies still hold the removed server; the live
        # region does not.
        copies = [r for r in self.svc.get("/v1/catalogue").json()["regions"] if r["regionId"] == 1]
        self.assertEqual(sorted(s["serverId"] for s in copies[0]["servers"]), [1, 2])
        self.assertEqual([s["serverId"] for s in self.svc.get("/v1/regions/1").json()["servers"]],
                         [2])

    def test_server_of_a_kind_the_catalogue_lacks(self):
        answer = self.svc.register(9999, 1, "stray")
        self.assertEqual(answer.status, 201)
        self.assertEqual((answer.json()["kindListed"], answer.json()["regions"],
                          answer.json()["kindOnlineCount"]), (False, [], None))
        self.assertEqual(self.svc.get("/v1/servers/9999/1").json()["server"]["serverName"], "stray")

    def test_bad_input_is_refused_naming_the_field(self):
        good = {"stationId": 1, "serverName": "room", "onlineCount": 1, "address": "192.0.2.1",
                "port": 7000}

        def changed(**fields):
            body = dict(good)
            for name, value in fields.items():
                if value is None:
                    body.pop(name)
                else:
                    body[name] = value
            return json.dumps(body, ensure_ascii=False).encode("utf-8")

        cases = [
            ("/v1/servers/65536/1", changed(), "kind"),
            ("/v1/servers/1/65536", changed(), "server"),
            ("/v1/servers/x/1", changed(), "kind"),
            ("/v1/servers/1/1", changed(stationId=65536), "stationId"),
            ("/v1/servers/1/1", changed(stationId=-1), "stationId"),
            ("/v1/servers/1/1", changed(onlineCount=4294967296), "onlineCount"),
            ("/v1/servers/1/1", changed(onlineCount=1.5), "onlineCount"),
            ("/v1/servers/1/1", changed(onlineCount="12"), "onlineCount"),
            ("/v1/servers/1/1", changed(serverName="长" * 17 + "x"), "serverName"),  # 35 bytes
            ("/v1/servers/1/1", changed(serverName="x" * 35), "serverName"),
            ("/v1/servers/1/1", changed(serverName="🎲 room"), "serverName"),
            ("/v1/servers/1/1", changed(serverName=""), "serverName"),
            ("/v1/servers/1/1", changed(serverName=None), "serverName"),
            ("/v1/servers/1/1", changed(serverName=7), "serverName"),
            ("/v1/servers/1/1", changed(address="game.example"), "address"),
            ("/v1/servers/1/1", changed(address="0.0.0.0"), "address"),
            ("/v1/servers/1/1", changed(address=None), "address"),
            ("/v1/servers/1/1", changed(port=0), "port"),
            ("/v1/servers/1/1", changed(port=65536), "port"),
            ("/v1/servers/1/1", changed(colour="red"), "colour"),
            ("/v1/servers/1/1", changed().replace(b'"room"', b'"r\xff\xfeom"'), "serverName"),
            ("/v1/servers/1/1", b'{"serverName": "a", "serverName": "b"}', "serverName"),
            ("/v1/servers/1/1", b'{"serverName": {"x": 1}}', "serverName"),
            ("/v1/servers/1/1", b'[1, 2]', "body"),
            ("/v1/servers/1/1", b'{"serverName": "a"', "body"),
            ("/v1/servers/1/1", b'', "body"),
            ("/v1/servers/1/1/online", b'{"onlineCount": -5}', "onlineCount"),
            ("/v1/servers/1/1/online", b'{}', "onlineCount"),
            ("/v1/servers/1/1/online", b'{"onlineCount": 1, "more": 2}', "more"),
        ]
        for path, body, field in cases:
            with self.subTest(path=path, body=body):
                answer = self.svc.call("PUT", path, body,
                                       headers={"Content-Type": "application/json"})
                self.assertError(answer, 400, field)
        self.assertError(self.svc.call("PUT", "/v1/servers/1/1", changed(),
                                       headers={"Content-Type": "text/plain"}), 415)
        # The longest name that fits is taken: 17 characters of two GBK bytes each.
        self.assertEqual(self.svc.register(1, 1, "长" * 17).status, 201)
        self.assertEqual(self.svc.get("/v1/servers").json()["servers"][0]["serverName"], "长" * 17)


class EntityTags(ServiceTest):
    def test_tags_change_exactly_when_the_content_does(self):
        svc = self.service()
        paths = ["/v1/regions/1", "/v1/regions/3", "/v1/regions", "/v1/kinds/201/servers",
                 "/v1/kinds/301/servers", "/v1/servers", "/v1/catalogue"]
        tags = {p: svc.get(p).header("ETag") for p in paths}
        for path in paths:
            answer = svc.get(path, headers={"If-None-Match": tags[path]})
            self.assertEqual((answer.status, answer.body), (304, b""), path)
            self.assertEqual(answer.header("ETag"), tags[path])
        svc.register(201, 1, "room", online=3)  # kind 201: regions 1 and 2 offer it
        after = {p: svc.get(p).header("ETag") for p in paths}
        changed = {p for p in paths if after[p] != tags[p]}
        self.assertEqual(changed, {"/v1/regions/1", "/v1/regions", "/v1/kinds/201/servers",
                                   "/v1/servers", "/v1/catalogue"})
        # The same count again changes nothing; another count changes it.
        svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 3})
        self.assertEqual(svc.get("/v1/regions/1", headers={"If-None-Match": after["/v1/regions/1"]})
                         .status, 304)
        svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 4})
        fresh = svc.get("/v1/regions/1", headers={"If-None-Match": after["/v1/regions/1"]})
        self.assertEqual(fresh.status, 200)
        self.assertEqual(fresh.json()["kinds"][2]["onlineCount"], 4)


class Leases(ServiceTest):
    def test_a_lease_lapses_unless_renewed(self):
        svc = self.service("--lease", "1")
        stream = EventStream(svc)
        self.addCleanup(stream.close)
        self.assertEqual(stream.next()["event"], "snapshot")
        svc.register(201, 1, "kept", online=10)
        svc.register(201, 2, "dropped", online=20)
        self.assertEqual(stream.next()["event"], "registered")
        self.assertEqual(stream.next()["event"], "registered")
        for _ in range(4):  # two seconds of renewals for server 1 only
            time.sleep(0.5)
            svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 10})
        listed = [s["serverId"] for s in svc.get("/v1/servers").json()["servers"]]
        self.assertEqual(listed, [1])
        expired = stream.next()
        self.assertEqual((expired["event"], expired["data"]["serverId"],
                          expired["data"]["kindOnlineCount"]), ("expired", 2, 10))
        self.assertIn("lease lapsed: server 2 of kind 201 'dropped' removed", svc.stderr())
        self.assertEqual(svc.get("/v1/status").json()["leasesExpired"], 1)
        self.assertIsNotNone(wait_until(lambda: not svc.get("/v1/servers").json()["servers"], 3))


class Reload(ServiceTest):
    def test_a_failed_reload_keeps_the_catalogue_and_says_why(self):
        svc = self.service()
        svc.register(201, 1, "room", online=7)
        before = svc.get("/v1/catalogue")
        with sqlite3.connect(svc.catalogue) as db:
            db.execute('DROP VIEW "GSP_GP_LoadKindInfo"')
        failed = svc.call("POST", "/v1/reload")
        document = self.assertError(failed, 503, text="GSP_GP_LoadKindInfo")
        self.assertIn("the catalogue loaded before still serves", document["error"])
        after = svc.get("/v1/catalogue")
        self.assertEqual((after.json(), after.header("ETag")), (before.json(), before.header("ETag")))
        status = svc.get("/v1/status").json()
        self.assertEqual((status["loads"], status["loadFailures"]), (1, 1))
        self.assertIn("GSP_GP_LoadKindInfo", status["lastFailure"]["reason"])
        # SIGHUP does the same.
        svc.send_signal(signal.SIGHUP)
        self.assertIsNotNone(wait_until(
            lambda: svc.get("/v1/status").json()["loadFailures"] == 2, 5))
        self.assertEqual(svc.get("/v1/regions/1").json()["servers"][0]["serverId"], 1)

        make_catalogue(svc.directory)  # a good catalogue again
        stream = EventStream(svc)
        self.addCleanup(stream.close)
        stream.next()
        reloaded = svc.call("POST", "/v1/reload")
        self.assertEqual(reloaded.json()["status"]["loads"], 2)
        event = stream.next()
        self.assertEqual(event["event"], "reloaded")
        svc.api.validate(svc.api.schema("Snapshot"), event["data"])
        # The server was kept and placed into the reloaded regions; the tags are new.
        region = svc.get("/v1/regions/1")
        self.assertEqual([s["serverId"] for s in region.json()["servers"]], [1])
        self.assertEqual(region.json()["kinds"][2]["onlineCount"], 7)
        self.assertNotEqual(svc.get("/v1/catalogue").header("ETag"), before.header("ETag"))


class WhoMayWrite(ServiceTest):
    def test_a_token_is_needed_when_set(self):
        svc = self.service(environment={"SERVERLIST_TOKEN": "s3cret-token"})
        refused = svc.register(201, 1, "room")
        self.assertError(refused, 401)
        self.assertEqual(refused.header("WWW-Authenticate"), 'Bearer realm="serverlist"')
        self.assertError(svc.register(201, 1, "room", headers={"Authorization": "Bearer s3cret"}),
                         401)
        self.assertError(svc.register(201, 1, "room",
                                      headers={"Authorization": "Bearer s3cret-token2"}), 401)
        self.assertError(svc.call("POST", "/v1/reload"), 401)
        self.assertError(svc.call("DELETE", "/v1/servers/201/1"), 401)
        good = {"Authorization": "Bearer s3cret-token"}
        self.assertEqual(svc.register(201, 1, "room", headers=good).status, 201)
        self.assertEqual(svc.get("/v1/servers").status, 200)  # reads are open
        elsewhere = dict(good, Origin="http://evil.example")
        self.assertError(svc.register(201, 1, "room", headers=elsewhere), 403)
        same = dict(good, Origin=f"http://{svc.host}:{svc.port}")
        self.assertEqual(svc.register(201, 1, "room", headers=same).status, 200)
        self.assertNotIn("s3cret-token", svc.stderr())

    def test_options_that_cannot_hold(self):
        directory = self.service(start=False).directory
        cases = [
            (["serve", "--listen", "0.0.0.0:0"], {}, "without a token serve listens on loopback"),
            (["serve", "--token-env", "NO_SUCH_TOKEN"], {}, "--token-env names NO_SUCH_TOKEN"),
            (["serve", "--listen", "127.0.0.1"], {}, "--listen takes ADDRESS:PORT"),
            (["serve", "--listen", "[::1:0"], {}, "--listen takes ADDRESS:PORT"),
            (["serve", "--lease", "0"], {}, "--lease must be at least 1"),
        ]
        for arguments, environment, reason in cases:
            with self.subTest(arguments=arguments):
                env = dict(os.environ, **environment)
                env.pop("SERVERLIST_TOKEN", None)
                result = subprocess.run([SERVERLIST] + arguments, cwd=directory, env=env,
                                        capture_output=True, timeout=20)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(reason, result.stderr.decode())
        missing = subprocess.run([SERVERLIST, "--sqlite", "none.db", "serve"], cwd=directory,
                                 capture_output=True, timeout=20)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("no catalogue file none.db", missing.stderr.decode())

    def test_help_covers_every_option(self):
        serve = subprocess.run([SERVERLIST, "serve", "--help"], capture_output=True,
                               check=True).stdout.decode()
        tool = subprocess.run([SERVERLIST, "--help"], capture_output=True,
                              check=True).stdout.decode()
        for option in ["--listen", "--lease", "--token-env", "--threads", "--max-connections",
                       "--header-timeout", "--idle-timeout", "see serverlist --help"]:
            self.assertIn(option, serve)
        for option in ["serve", "--sqlite", "--postgres", "--password-env", "--library"]:
            self.assertIn(option, tool)

    def test_listens_on_ipv6_loopback(self):
        svc = self.service(listen="[::1]:0")
        self.assertEqual(svc.host, "::1")
        with socket.create_connection(("::1", svc.port), timeout=5) as s:
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 200"))


class Limits(ServiceTest):
    def test_sizes_timeouts_and_the_connection_cap(self):
        svc = self.service("--header-timeout", "1", "--max-connections", "4")
        huge = svc.raw(b"GET /v1/regions HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 20000 +
                       b"\r\n\r\n")
        self.assertTrue(huge.startswith(b"HTTP/1.1 431"), huge[:100])
        body = svc.raw(b"PUT /v1/servers/1/1 HTTP/1.1\r\nHost: x\r\nContent-Type: "
                       b"application/json\r\nContent-Length: 70000\r\n\r\n{")
        self.assertTrue(body.startswith(b"HTTP/1.1 413"), body[:100])
        chunks = b"".join(b"8000\r\n" + b" " * 0x8000 + b"\r\n" for _ in range(3))
        chunked = svc.raw(b"PUT /v1/servers/1/1 HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          b"application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks)
        self.assertTrue(chunked.startswith(b"HTTP/1.1 413"), chunked[:100])
        garbage = svc.raw(b"GET /v1/regions HTTP/1.1\r\nHost x\r\n\r\n")
        self.assertTrue(garbage.startswith(b"HTTP/1.1 400"), garbage[:100])

        began = time.monotonic()
        slow = svc.raw(b"GET /v1/regions HTTP/1.1\r\nHost: x\r\n", timeout=5, finish=False)
        self.assertEqual(slow, b"")
        self.assertLess(time.monotonic() - began, 2.5)

        held = [socket.create_connection((svc.host, svc.port)) for _ in range(4)]
        self.addCleanup(lambda: [s.close() for s in held])
        time.sleep(0.2)
        refused = svc.raw(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(refused.startswith(b"HTTP/1.1 503"), refused[:100])
        for s in held:
            s.close()
        self.assertIsNotNone(wait_until(lambda: svc.raw(
            b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").startswith(
                b"HTTP/1.1 200"), 3))


class Events(ServiceTest):
    def test_a_stream_resumes_from_its_last_event(self):
        svc = self.service()
        first = EventStream(svc)
        snapshot = first.next()
        self.assertEqual(snapshot["event"], "snapshot")
        svc.api.validate(svc.api.schema("Snapshot"), snapshot["data"])
        svc.register(201, 1, "room", online=1)
        registered = first.next()
        svc.api.validate(svc.api.schema("EventRegistered"), registered["data"])
        first.close()
        svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 2})
        svc.call("DELETE", "/v1/servers/201/1")

        resumed = EventStream(svc, last_event_id=registered["id"])
        self.addCleanup(resumed.close)
        online, removed = resumed.next(), resumed.next()
        self.assertEqual([online["event"], removed["event"]], ["online", "removed"])
        svc.api.validate(svc.api.schema("EventOnline"), online["data"])
        svc.api.validate(svc.api.schema("EventRemoved"), removed["data"])
        run, number = registered["id"].rsplit("-", 1)
        self.assertEqual([online["id"], removed["id"]],
                         [f"{run}-{int(number) + 1}", f"{run}-{int(number) + 2}"])
        for stale in ["otherrun-3", "garbage", f"{run}-999999"]:
            with self.subTest(last_event_id=stale):
                again = EventStream(svc, last_event_id=stale)
                self.assertEqual(again.next()["event"], "snapshot")
                again.close()

    def test_a_stream_too_far_behind_gets_a_snapshot(self):
        svc = self.service()
        stream = EventStream(svc)
        mark = stream.next()["id"]
        stream.close()
        svc.register(201, 1, "room")
        connection = svc.connection()
        for count in range(10001):  # the log keeps the last 10,000 events
            svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": count + 1},
                     connection=connection, check=False)
        connection.close()
        late = EventStream(svc, last_event_id=mark)
        self.addCleanup(late.close)
        event = late.next()
        self.assertEqual(event["event"], "snapshot")
        self.assertEqual(event["data"]["servers"][0]["onlineCount"], 10001)


class Metrics(ServiceTest):
    def test_promtool_accepts_the_metrics_and_they_count(self):
        svc = self.service()
        svc.register(201, 1, "a", online=30)
        svc.register(201, 2, "b", online=12)
        svc.register(9999, 1, "stray", online=5)
        svc.get("/v1/regions/1", headers={"If-None-Match": "\"old\""})
        svc.call("DELETE", "/v1/servers/201/9")
        answer = svc.get("/metrics")
        self.assertTrue(answer.type.startswith("text/plain; version=0.0.4"))
        checked = subprocess.run([os.environ["PROMTOOL"], "check", "metrics"], input=answer.body,
                                 capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        lines = answer.body.decode().splitlines()
        for expected in [
                'serverlist_kind_online_users{kind_id="201",kind_name="斗地主"} 42',
                'serverlist_kind_servers{kind_id="201",kind_name="斗地主"} 2',
                'serverlist_kind_servers{kind_id="9999",kind_name=""} 1',
                'serverlist_online_users 47', 'serverlist_servers 3',
                'serverlist_catalogue_loads_total 1', 'serverlist_catalogue_load_failures_total 0',
                'serverlist_leases_expired_total 0',
                'serverlist_http_requests_total{route="/v1/servers/{kind}/{server}",'
                'method="PUT",status="201"} 3',
                'serverlist_http_requests_total{route="/v1/servers/{kind}/{server}",'
                'method="DELETE",status="404"} 1',
                'serverlist_http_request_duration_seconds_count{route="/v1/regions/{id}"} 1']:
            self.assertIn(expected, lines)
        self.assertTrue(any(line.startswith("serverlist_catalogue_last_load_timestamp_seconds 1")
                            for line in lines))


class Readme(ServiceTest):
    def test_the_readme_commands_do_what_it_says(self):
        with open(os.path.join(os.environ["DOCS"], "..", "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme[readme.index("## Run it as a service"):]
        block = section[section.index("```sh\ncurl") + 6:]
        block = block[:block.index("```")]
        commands = [c for c in block.replace("\\\n", " ").split("\n") if c.startswith("curl")]
        self.assertEqual(len(commands), 4)
        svc = self.service()
        outputs = []
        for command in commands:
            command = command.split("#")[0].replace("127.0.0.1:8080", f"127.0.0.1:{svc.port}")
            if " -N " in command:
                command = command.replace("curl -N", "curl -N --max-time 1")
            result = subprocess.run(command, shell=True, capture_output=True, timeout=20)
            outputs.append(result.stdout.decode())
        self.assertEqual(json.loads(outputs[0])["result"], "registered")
        self.assertEqual(json.loads(outputs[1])["kindOnlineCount"], 150)
        self.assertEqual(json.loads(outputs[2])["servers"][0]["serverName"], "斗地主一区")
        self.assertTrue(outputs[3].startswith("retry: 1000\n\nid: "), outputs[3][:100])


class Stopping(ServiceTest):
    def test_sigterm_lets_requests_under_way_finish(self):
        svc = self.service()
        idle = svc.connection()
        idle.request("GET", "/healthz")
        idle.getresponse().read()
        stream = EventStream(svc)
        stream.next()
        # A request under way: its header and half its body are sent.
        body = json.dumps({"serverName": "late", "address": "192.0.2.1", "port": 1}).encode()
        slow = socket.create_connection((svc.host, svc.port), timeout=5)
        slow.sendall(b"PUT /v1/servers/201/5 HTTP/1.1\r\nHost: x\r\nContent-Type: "
                     b"application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body[:10])
        time.sleep(0.2)
        began = time.monotonic()
        svc.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        with self.assertRaises(OSError):  # no new connections
            socket.create_connection((svc.host, svc.port), timeout=1).sendall(b"x")
            raise OSError("accepted")
        slow.sendall(body[10:])
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += slow.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 201"), answer[:100])
        self.assertIn(b"Connection: close", answer)
        self.assertEqual(svc.process.wait(5), 0)
        self.assertLess(time.monotonic() - began, 5)
        with self.assertRaises(EOFError):
            while True:
                stream.next()
        stream.close()
        slow.close()
        idle.close()


if __name__ == "__main__":
    unittest.main()
