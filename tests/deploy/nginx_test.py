#!/usr/bin/env python3
"""The nginx recipe (deploy/nginx/kavolsek.conf) in front of three console servers on loopback.

  nginx_test.py failover <kavolsek-console> <sample folder> <kavolsek.conf>
      a steady stream of requests through nginx; one back end is killed in the middle; every
      answer must equal the one a back end gives when asked directly.
  nginx_test.py reload <kavolsek-console> <sample folder> <kavolsek.conf>
      each back end's timetable is replaced and the back ends get SIGHUP one after another
      while the stream goes on; every answer must be the old or the new one, none failed, and
      afterwards every back end answers from the new timetable, in the same process.
  nginx_test.py restart <kavolsek-console> <sample folder> <kavolsek.conf>
      a rolling restart: the back ends are stopped (SIGTERM) and started again one after
      another, each listening again before the next stops, while the stream goes on; no request
      may fail.
  nginx_test.py cut <kavolsek-console> <sample folder> <kavolsek.conf>
      answers through nginx name their length, HTTP/1.0 and HTTP/1.1 clients alike; then the
      back ends are replaced by ones that send the first half of a real answer and close, as a
      server killed while sending does: both kinds of client must see those answers as cut.
  nginx_test.py busy <kavolsek-console> <sample folder> <kavolsek.conf>
      one back end answers every request with the 503 a server sends when it has no room for
      an answer; a stream of requests through nginx must get every answer from the other two.

The shipped configuration is used as it is, but for its addresses: the three back-end ports and
the listening port become free loopback ports. nginx runs in the foreground with its pid, logs and
temporary files in a temporary folder; run as root, its workers stay root's (else they would
switch to nobody, who cannot reach that folder). Exits 77 (skipped) where nginx is missing."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIP = 77
DEADLINE = 150.0          # seconds for the whole test
REQUEST_TIMEOUT = 15.0    # seconds for one request
CLIENTS = 3
REQUESTS_PER_CLIENT = 300


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch_raw(port, target, version=b"1.0"):
    """One GET as an HTTP/1.0 or HTTP/1.1 client sends it, read to the close; returns
    (status line, content type, Content-Length or None, body) or raises OSError."""
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT) as connection:
        if version == b"1.1":
            connection.sendall(b"GET " + target + b" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        else:
            connection.sendall(b"GET " + target + b" HTTP/1.0\r\n\r\n")
        data = bytearray()
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    head, separator, body = bytes(data).partition(b"\r\n\r\n")
    if not separator:
        raise OSError("no end of head in %d bytes" % len(data))
    lines = head.split(b"\r\n")
    status = lines[0].split(b" ", 1)[1] if b" " in lines[0] else lines[0]
    content_type = b""
    length = None
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-type":
            content_type = value.strip()
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"transfer-encoding":
            raise OSError("unexpected transfer encoding " + value.strip().decode())
    return status, content_type, length, body


def fetch(port, target):
    """One HTTP/1.0 GET; returns (status line, content type, body) or raises OSError, also when
    the answer is not as long as it says or does not say its length."""
    status, content_type, length, body = fetch_raw(port, target)
    if length != len(body):
        raise OSError("an answer of %d bytes that says %s" % (len(body), length))
    return status, content_type, body


class Backend:
    """One console server in a folder of its own, on a free port of 127.0.0.1."""

    def __init__(self, console, folder, timetable):
        self.console = console
        self.folder = folder
        os.makedirs(folder)
        shutil.copy(timetable, os.path.join(folder, "Kavolsek.xml"))
        self.port = 0
        self.starts = 0
        self.start()

    def start(self):
        """Starts the server on self.port (0: a free one) and waits until it listens."""
        with open(os.path.join(self.folder, "Kavolsek.ini"), "w") as ini:
            ini.write("%d Kavolsek.xml" % self.port)
        self.starts += 1
        self.log_path = os.path.join(self.folder, "server%d.log" % self.starts)
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.console, "--bind", "127.0.0.1"], cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        listening = 0
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not listening:
            found = re.search(rb"na portu (\d+)", self.read_log())
            if found:
                listening = int(found.group(1))
            elif self.process.poll() is not None:
                fail("a back end ended at start:\n" + self.read_log().decode(errors="replace"))
            else:
                time.sleep(0.02)
        if not listening:
            fail("a back end named no port in 30 s")
        self.port = listening

    def restart(self):
        """Stops the server as a service manager does (SIGTERM, which lets the answers being
        sent finish) and starts it again on the same port."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(20)
        except subprocess.TimeoutExpired:
            fail("a back end did not end within 20 s of SIGTERM")
        if status != 0:
            fail("a back end ended with status %s on SIGTERM" % status)
        self.log.close()
        self.start()

    def read_log(self):
        with open(self.log_path, "rb") as log:
            return log.read()

    def requests_served(self):
        return self.read_log().count(" - Nav\u00e1z\u00e1no spojen\u00ed.".encode())

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()


class CuttingBackend:
    """Stands in for a server killed while it sends: to every request it sends the first half
    of `answer` (a whole answer as a server sends it) and closes the connection in order. With
    `whole`, it sends all of `answer` instead (a busy server's 503, say)."""

    def __init__(self, answer, whole=False):
        self.answer = answer if whole else answer[:len(answer) // 2]
        self.served = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.done.is_set():
            try:
                connection, _ = self.listener.accept()
            except OSError:
                continue
            with connection:
                connection.settimeout(REQUEST_TIMEOUT)
                try:
                    request = b""
                    while b"\r\n\r\n" not in request:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        request += chunk
                    connection.sendall(self.answer)
                    self.served += 1
                    connection.shutdown(socket.SHUT_WR)
                    while connection.recv(4096):
                        pass
                except OSError:
                    pass

    def stop(self):
        self.done.set()
        self.thread.join()
        self.listener.close()


def raw_answer(port, target):
    """The bytes a server sends for GET `target` HTTP/1.0, read to the close."""
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT) as connection:
        connection.sendall(b"GET " + target + b" HTTP/1.0\r\n\r\n")
        data = bytearray()
        while chunk := connection.recv(65536):
            data += chunk
    return bytes(data)


def adapt_config(text, backend_ports, listen_port):
    """The shipped configuration with its loopback addresses replaced by the test's ports."""
    servers = re.findall(r"^\s*server 127\.0\.0\.1:(\d+)", text, re.M)
    if len(servers) != len(backend_ports):
        fail("the configuration lists %d loopback back ends, expected %d" % (len(servers), len(backend_ports)))
    for shipped, port in zip(servers, backend_ports):
        text = text.replace("127.0.0.1:%s " % shipped, "127.0.0.1:%d " % port, 1)
    text, listens = re.subn(r"^(\s*)listen 80;", r"\1listen 127.0.0.1:%d;" % listen_port, text, flags=re.M)
    if listens != 1:
        fail("the configuration has no 'listen 80;'")
    return text


class Nginx:
    def __init__(self, nginx, folder, site_config):
        self.folder = folder
        for sub in ("client", "proxy", "fastcgi", "uwsgi", "scgi", "logs"):
            os.makedirs(os.path.join(folder, sub))
        with open(os.path.join(folder, "kavolsek.conf"), "w") as site:
            site.write(site_config)
        user = ""
        if os.geteuid() == 0:
            import pwd
            import grp
            user = "user %s %s;" % (pwd.getpwuid(0).pw_name, grp.getgrgid(0).gr_name)
        config = f"""
{user}
daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/logs/error.log info;
events {{ worker_connections 512; }}
http {{
    access_log {folder}/logs/access.log;
    client_body_temp_path {folder}/client;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    include {folder}/kavolsek.conf;
}}
"""
        self.config_path = os.path.join(folder, "nginx.conf")
        with open(self.config_path, "w") as main:
            main.write(config)
        check = subprocess.run([nginx, "-t", "-p", folder, "-e", folder + "/logs/error.log",
                                "-c", self.config_path], capture_output=True, text=True)
        if check.returncode != 0:
            fail("nginx -t refused the configuration:\n" + check.stderr)
        self.process = subprocess.Popen([nginx, "-p", folder, "-e", folder + "/logs/error.log",
                                         "-c", self.config_path],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def error_log(self):
        with open(os.path.join(self.folder, "logs", "error.log"), errors="replace") as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def stations(timetable):
    with open(timetable, "rb") as source:
        names = re.findall(rb"<Stanice[^>]*>([^<]*)</Stanice>", source.read())
    return sorted(set(names))


def targets_for(names):
    """The request mix: the page, the station list, searches at several times, an error."""
    quote = lambda name: urllib.parse.quote(name, safe="").encode()
    targets = [b"/", b"/SeznamStanic"]
    step = max(1, len(names) // 4)
    for k in range(0, len(names) - step, step):
        for departure in (b"5:00", b"12:30", b"23:50"):
            targets.append(b"/NajdiSpojeni?odkud=" + quote(names[k]) + b"&kam=" + quote(names[k + step]) +
                           b"&odjezd=" + departure + b"&prestupy=3&spojeni=5")
    targets.append(b"/NajdiSpojeni?odkud=Nikde&kam=" + quote(names[0]))
    return targets


class Stream:
    """CLIENTS threads sending the targets round and round through nginx, each answer checked
    against the allowed answers of its target."""

    def __init__(self, port, targets, allowed, per_client=REQUESTS_PER_CLIENT):
        self.per_client = per_client
        self.port = port
        self.targets = targets
        self.allowed = allowed          # target -> list of acceptable (status, type, body)
        self.lock = threading.Lock()
        self.done = 0
        self.failures = []
        self.stop_flag = threading.Event()
        self.threads = [threading.Thread(target=self.client, args=(k,)) for k in range(CLIENTS)]

    def client(self, number):
        for k in range(self.per_client):
            if self.stop_flag.is_set():
                return
            target = self.targets[(number + k) % len(self.targets)]
            try:
                answer = fetch(self.port, target)
                wrong = None if answer in self.allowed[target] else answer
            except OSError as error:
                wrong = ("error", str(error))
            with self.lock:
                self.done += 1
                if wrong is not None:
                    self.failures.append((target, wrong))
            time.sleep(0.002)

    def start(self):
        for thread in self.threads:
            thread.start()

    def wait_for(self, count, deadline):
        while time.monotonic() < deadline:
            with self.lock:
                if self.done >= count or self.done == CLIENTS * self.per_client:
                    return
            time.sleep(0.01)
        fail("the stream stalled at %d requests" % self.done)

    def join(self, deadline):
        for thread in self.threads:
            thread.join(max(0.1, deadline - time.monotonic()))
            if thread.is_alive():
                self.stop_flag.set()
                fail("the stream did not end in time")

    def report(self):
        if self.failures:
            target, wrong = self.failures[0]
            fail("%d of %d requests failed; the first: %r -> %r" %
                 (len(self.failures), self.done, target, wrong[:2] if wrong[0] == "error" else
                  (wrong[0], wrong[1], wrong[2][:200])))


def newer_timetable(sample, folder):
    """The sample with one more run between two new stations: a reload shows in the station list."""
    with open(sample, "rb") as source:
        text = source.read()
    extra = (b'  <Linka cislo="999/1">\n'
             b'    <Stanice odjezd="8:00">Nov\xe1 zast\xe1vka</Stanice>\n'
             b'    <Stanice prijezd="8:10">Dal\x9a\xed nov\xe1 zast\xe1vka</Stanice>\n'
             b'  </Linka>\n')
    closing = text.rindex(b"</JizdniRady>")
    path = os.path.join(folder, "newer.xml")
    with open(path, "wb") as target:
        target.write(text[:closing] + extra + text[closing:])
    return path


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("failover", "reload", "restart", "cut", "busy"):
        fail(__doc__)
    case = sys.argv[1]
    console, sample_folder, site_path = (os.path.abspath(path) for path in sys.argv[2:])
    nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None)
    if not nginx:
        print("skipped: nginx is not installed")
        return SKIP
    start = time.monotonic()
    deadline = start + DEADLINE
    sample = os.path.join(sample_folder, "Kavolsek.xml")
    folder = tempfile.mkdtemp(prefix="kavolsek-nginx-")
    backends = []
    front = None
    try:
        backends = [Backend(console, os.path.join(folder, "b%d" % k), sample) for k in range(3)]
        with open(site_path) as site:
            config = adapt_config(site.read(), [b.port for b in backends], free_port())
        listen_port = int(re.search(r"listen 127\.0\.0\.1:(\d+);", config).group(1))
        front = Nginx(nginx, os.path.join(folder, "nginx"), config)

        targets = targets_for(stations(sample))
        old = {t: fetch(backends[0].port, t) for t in targets}
        for target, answer in old.items():
            if not answer[0].startswith(b"200"):
                fail("a back end answered %r with %r" % (target, answer[0]))
        # nginx is up when it answers the page as the back end does.
        while fetch_or_none(listen_port, b"/") != old[b"/"]:
            if time.monotonic() > start + 20 or front.process.poll() is not None:
                fail("nginx did not come up:\n" + front.error_log())
            time.sleep(0.05)

        if case == "busy":
            # The answer a server sends when it has no room for one now.
            body = b"Server je p\xf8" b"et\xed\x9e" b"en, zkuste to pros\xedm za chv\xedli znovu."
            refused = (b"HTTP/1.0 503 Service Unavailable\r\nContent-type: text/plain; charset=windows-1250\r\n"
                       b"Content-Length: %d\r\nRetry-After: 2\r\n\r\n%s\r\n" % (len(body) + 2, body))
            front.stop()
            busy = CuttingBackend(refused, whole=True)
            try:
                with open(site_path) as site:
                    config = adapt_config(site.read(), [busy.port] + [b.port for b in backends[1:]], free_port())
                listen_port = int(re.search(r"listen 127\.0\.0\.1:(\d+);", config).group(1))
                front = Nginx(nginx, os.path.join(folder, "nginx-busy"), config)
                while fetch_or_none(listen_port, b"/") != old[b"/"]:
                    if time.monotonic() > deadline or front.process.poll() is not None:
                        fail("nginx in front of a busy back end did not come up:\n" + front.error_log())
                    time.sleep(0.05)
                stream = Stream(listen_port, targets, {t: [a] for t, a in old.items()}, per_client=100)
                stream.start()
                stream.join(deadline)
                stream.report()
                if busy.served < 10:
                    fail("the busy back end was asked only %d times" % busy.served)
                print("%d requests through nginx with one back end answering 503 to all %d it was asked, "
                      "none failed" % (stream.done, busy.served))
            finally:
                busy.stop()
        elif case == "restart":
            # The stream runs from before the first restart until well after the last.
            stream = Stream(listen_port, targets, {t: [a] for t, a in old.items()}, per_client=1000000)
            stream.start()
            during = []
            for number, backend in enumerate(backends):
                stream.wait_for(stream.done + 100, deadline)
                before = stream.done
                backend.restart()
                during.append(stream.done - before)
            stream.wait_for(stream.done + 2000, deadline)
            stream.stop_flag.set()
            stream.join(deadline)
            stream.report()
            if min(during) < 10:
                fail("too few requests while the back ends restarted: %s" % during)
            for number, backend in enumerate(backends):
                if fetch_or_none(backend.port, b"/") != old[b"/"]:
                    fail("back end %d does not answer after its restart" % number)
            print("%d requests through nginx during a rolling restart of three back ends, none failed "
                  "(%s of them while each restarted)" % (stream.done, during))
        elif case == "cut":
            # Whole answers name their length, through nginx too, for either kind of client.
            for version in (b"1.0", b"1.1"):
                for target in (b"/SeznamStanic", b"/"):
                    status, _, length, body = fetch_raw(listen_port, target, version)
                    if not status.startswith(b"200") or length != len(body):
                        fail("HTTP/%s %r through nginx: %r, %s bytes said, %d came" %
                             (version.decode(), target, status, length, len(body)))
            whole = raw_answer(backends[0].port, b"/SeznamStanic")
            front.stop()
            cutting = [CuttingBackend(whole) for _ in range(3)]
            try:
                with open(site_path) as site:
                    config = adapt_config(site.read(), [b.port for b in cutting], free_port())
                listen_port = int(re.search(r"listen 127\.0\.0\.1:(\d+);", config).group(1))
                front = Nginx(nginx, os.path.join(folder, "nginx-cut"), config)
                seen = []
                for version in (b"1.0", b"1.1"):
                    answer = None
                    while answer is None:
                        if time.monotonic() > deadline or front.process.poll() is not None:
                            fail("nginx in front of the cutting back ends did not answer:\n" + front.error_log())
                        try:
                            answer = fetch_raw(listen_port, b"/SeznamStanic", version)
                        except (OSError, ValueError):
                            time.sleep(0.05)  # nginx is not up yet
                    status, _, length, body = answer
                    # A client sees the answer as cut: fewer bytes than it says, or no length at
                    # all would leave it nothing to tell by.
                    if length is None or len(body) >= length:
                        fail("HTTP/%s: a cut answer looks whole: %r, %s bytes said, %d came" %
                             (version.decode(), status, length, len(body)))
                    seen.append("HTTP/%s %d of %d bytes" % (version.decode(), len(body), length))
            finally:
                for backend in cutting:
                    backend.stop()
            print("whole answers through nginx say their length; cut ones are seen as cut (%s)" % ", ".join(seen))
        elif case == "failover":
            stream = Stream(listen_port, targets, {t: [a] for t, a in old.items()})
            stream.start()
            stream.wait_for(CLIENTS * REQUESTS_PER_CLIENT // 3, deadline)
            served_before = [b.requests_served() for b in backends]
            backends[1].process.kill()
            stream.join(deadline)
            stream.report()
            if stream.done != CLIENTS * REQUESTS_PER_CLIENT:
                fail("only %d requests were sent" % stream.done)
            if min(served_before) == 0:
                fail("not every back end had served before the kill: %s" % served_before)
            # Some request must have gone to the killed back end and failed there (refused,
            # reset or cut short), else the retry was never put to the test.
            killed = "upstream: \"http://127.0.0.1:%d/" % backends[1].port
            if not any("[error]" in line and killed in line for line in front.error_log().splitlines()):
                fail("nginx never met the killed back end: the failover was not tried\n" + front.error_log())
            print("%d requests through nginx, all answered as the back ends do; back end 2 of 3 "
                  "killed after %d (each had served %s)" % (stream.done, CLIENTS * REQUESTS_PER_CLIENT // 3,
                                                            served_before))
        else:
            newer = newer_timetable(sample, folder)
            for backend in backends:
                shutil.copy(newer, os.path.join(backend.folder, "Kavolsek.xml.new"))
            # The new timetable's answers, from a server of its own.
            probe = Backend(console, os.path.join(folder, "probe"), newer)
            try:
                new = {t: fetch(probe.port, t) for t in targets}
            finally:
                probe.stop()
            if new[b"/SeznamStanic"] == old[b"/SeznamStanic"]:
                fail("the newer timetable does not change the station list")
            stream = Stream(listen_port, targets, {t: [old[t], new[t]] for t in targets})
            stream.start()
            for number, backend in enumerate(backends):
                stream.wait_for(CLIENTS * REQUESTS_PER_CLIENT * (number + 1) // 4, deadline)
                os.replace(os.path.join(backend.folder, "Kavolsek.xml.new"),
                           os.path.join(backend.folder, "Kavolsek.xml"))
                backend.process.send_signal(signal.SIGHUP)
                # The next back end reloads once this one answers from the new timetable.
                while fetch_or_none(backend.port, b"/SeznamStanic") != new[b"/SeznamStanic"]:
                    if backend.process.poll() is not None:
                        fail("back end %d ended on SIGHUP (status %s)" % (number, backend.process.returncode))
                    if time.monotonic() > deadline:
                        fail("back end %d did not reload" % number)
                    time.sleep(0.02)
            stream.join(deadline)
            stream.report()
            for number, backend in enumerate(backends):
                if backend.process.poll() is not None:
                    fail("back end %d ended" % number)
                for target in targets:
                    if fetch(backend.port, target) != new[target]:
                        fail("back end %d answers %r from the old timetable" % (number, target))
            if "[error]" in front.error_log():
                fail("nginx saw a back end fail during the reloads:\n" + front.error_log())
            print("%d requests through nginx during three reloads, none failed; every back end "
                  "serves the new timetable" % stream.done)
    finally:
        if front:
            front.stop()
        for backend in backends:
            backend.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def fetch_or_none(port, target):
    try:
        return fetch(port, target)
    except OSError:
        return None


if __name__ == "__main__":
    sys.exit(main())
