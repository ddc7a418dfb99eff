"""What the service tests share: the real `serverlist serve` started on 127.0.0.1 with
port 0 in a throwaway directory, a real HTTP client (the standard library's), and the
OpenAPI document that every answer is checked against.

The build passes the paths through the environment: SERVERLIST (the program), DOCS (the
docs directory with serverlist.openapi.json and serverlist.schema.json) and PROMTOOL.
"""

import http.client
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import jsonschema

SERVERLIST = os.environ["SERVERLIST"]
DOCS = os.environ["DOCS"]


class OpenApi:
    """The API's description, and the check of a real answer against it."""

    def __init__(self):
        with open(os.path.join(DOCS, "serverlist.openapi.json"), encoding="utf-8") as f:
            self.doc = json.load(f)
        with open(os.path.join(DOCS, "serverlist.schema.json"), encoding="utf-8") as f:
            catalogue = json.load(f)
        self.resolver = jsonschema.RefResolver(
            base_uri="serverlist.openapi.json", referrer=self.doc,
            store={"serverlist.schema.json": catalogue, "serverlist.openapi.json": self.doc})
        self.templates = []
        for template in self.doc["paths"]:
            pattern = "^" + re.sub(r"\\\{[a-z]+\\\}", "[^/]*", re.escape(template)) + "$"
            self.templates.append((re.compile(pattern), template))

    def template(self, path):
        path = path.split("?")[0]
        for pattern, template in self.templates:
            if pattern.match(path):
                return template
        return None

    def schema(self, name):
        return {"$ref": "#/components/schemas/" + name}

    def validate(self, schema, instance):
        jsonschema.Draft202012Validator(schema, resolver=self.resolver).validate(instance)

    def check(self, method, path, answer):
        """The answer's status is one the document gives for the path and method, and its
        JSON body has the schema given for it."""
        template = self.template(path)
        if template is None:
            raise AssertionError(f"{path} is not in the OpenAPI document")
        operation = self.doc["paths"][template].get("get" if method == "HEAD" else method.lower())
        if operation is None:
            raise AssertionError(f"{method} {template} is not in the OpenAPI document")
        response = operation["responses"].get(str(answer.status))
        if response is None:
            raise AssertionError(f"{method} {path} answered {answer.status}, which the document "
                                 f"does not give for {template}: {answer.body[:300]!r}")
        content = response.get("content", {})
        if method == "HEAD" or answer.status == 304:
            return
        if "application/json" in content:
            assert answer.type.startswith("application/json"), answer.type
            self.validate(content["application/json"]["schema"], answer.json())
        elif content:
            media = next(iter(content))
            assert answer.type.startswith(media), f"{answer.type} is not {media}"


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def type(self):
        return self.header("Content-Type") or ""

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def make_catalogue(directory, name="sample.db"):
    """The sample catalogue, made by the tool itself."""
    subprocess.run([SERVERLIST, "--sqlite", name, "create-sample", "--force"], cwd=directory,
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(directory, name)


class Service:
    """One `serverlist serve` process in a directory of its own."""

    api = None

    def __init__(self, *arguments, environment=None, start=True, listen="127.0.0.1:0"):
        if Service.api is None:
            Service.api = OpenApi()
        self.directory = tempfile.mkdtemp(prefix="slc-service-")
        self.catalogue = make_catalogue(self.directory)
        self.arguments = list(arguments)
        self.listen = listen
        self.environment = dict(os.environ)
        self.environment.pop("SERVERLIST_TOKEN", None)
        self.environment.update(environment or {})
        self.process = None
        if start:
            self.start()

    def start(self):
        if self.process is not None:  # started again: the last run's pipe and log go
            self.process.stdout.close()
            self.log.close()
        self.log = open(os.path.join(self.directory, "service.log"), "w+b")
        self.process = subprocess.Popen(
            [SERVERLIST, "--sqlite", "sample.db", "serve", "--listen", self.listen] +
            self.arguments, cwd=self.directory, env=self.environment,
            stdout=subprocess.PIPE, stderr=self.log)
        line = self._line(20)
        found = re.search(r"listening on http://(\S+):(\d+)$", line)
        if not found:
            raise AssertionError(f"the service did not say where it listens: {line!r}; "
                                 f"log: {self.stderr()}")
        self.host, self.port = found.group(1).strip("[]"), int(found.group(2))

    def _line(self, seconds):
        chooser = selectors.DefaultSelector()
        chooser.register(self.process.stdout, selectors.EVENT_READ)
        if not chooser.select(seconds):
            raise AssertionError("the service said nothing within %d s; log: %s" %
                                 (seconds, self.stderr()))
        return self.process.stdout.readline().decode("utf-8", "replace").rstrip("\n")

    def stderr(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def connection(self, timeout=10):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def call(self, method, path, body=None, headers=None, check=True, connection=None):
        """One request; its answer is checked against the OpenAPI document unless check is
        False."""
        own = connection is None
        connection = connection or self.connection()
        headers = dict(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        answer = Answer(response.status, response.getheaders(), response.read())
        if own:
            connection.close()
        if check:
            Service.api.check(method, path, answer)
        return answer

    def get(self, path, **options):
        return self.call("GET", path, **options)

    def register(self, kind, server, name="room", online=0, station=0, address="192.0.2.1",
                 port=7000, **options):
        return self.call("PUT", f"/v1/servers/{kind}/{server}",
                         {"stationId": station, "serverName": name, "onlineCount": online,
                          "address": address, "port": port}, **options)

    def raw(self, data, timeout=5, wait_close=True, finish=True):
        """Sends bytes as they are (then, when finish is set, says it sends no more) and
        returns what came back until the service closed the connection (or the timeout)."""
        with socket.create_connection((self.host, self.port), timeout=timeout) as s:
            try:  # the service may have answered and closed already
                s.sendall(data)
                if finish:
                    s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            received = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    received += chunk
                    if not wait_close and b"\r\n\r\n" in received:
                        break
            except (socket.timeout, ConnectionResetError):
                pass
            return received

    def send_signal(self, number):
        self.process.send_signal(number)

    def stop(self, number=signal.SIGTERM, timeout=5):
        """Stops the service and returns its exit status and how long it took."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None, 0
        began = time.monotonic()
        self.process.send_signal(number)
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"the service did not stop within {timeout} s")
        return status, time.monotonic() - began

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process is not None:
            self.process.stdout.close()
            self.log.close()
        shutil.rmtree(self.directory, ignore_errors=True)


class EventStream:
    """A client of /v1/events that parses what arrives into events."""

    def __init__(self, service, last_event_id=None, timeout=10):
        self.socket = socket.create_connection((service.host, service.port), timeout=timeout)
        request = "GET /v1/events HTTP/1.1\r\nHost: %s:%d\r\nAccept: text/event-stream\r\n" % (
            service.host, service.port)
        if last_event_id is not None:
            request += "Last-Event-ID: %s\r\n" % last_event_id
        self.socket.sendall((request + "\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._receive()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        self.head = head.decode()

    def _receive(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise EOFError("the event stream ended")
        self.buffer += chunk

    def next(self):
        """The next event as a dict with id, event and data (parsed JSON); comments and
        retry lines are skipped."""
        while True:
            while b"\n\n" not in self.buffer:
                self._receive()
            block, self.buffer = self.buffer.split(b"\n\n", 1)
            event = {}
            for line in block.decode("utf-8").split("\n"):
                if line.startswith(":") or not line:
                    continue
                name, _, value = line.partition(": ")
                event[name] = value
            if "data" in event:
                event["data"] = json.loads(event["data"])
                return event

    def close(self):
        self.socket.close()


class ServiceTest(unittest.TestCase):
    """A test case with helpers that start services and stop them after the test."""

    def service(self, *arguments, **options):
        service = Service(*arguments, **options)
        self.addCleanup(service.close)
        return service

    def assertError(self, answer, status, field=None, text=None):
        self.assertEqual(answer.status, status, answer.body[:400])
        document = answer.json()
        if field is not None:
            self.assertEqual(document.get("field"), field, document)
        if text is not None:
            self.assertIn(text, document["error"])
        return document


def wait_until(predicate, seconds, step=0.02):
    """Waits for predicate() to be true; returns how long it took, or None."""
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        if predicate():
            return time.monotonic() - began
        time.sleep(step)
    return None
