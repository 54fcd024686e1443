#!/usr/bin/env python3
"""A quick manual probe of the server under idle and trickling clients (not a test).

Opens 2000 connections that send nothing, makes 1000 of them trickle a request one byte every
0.5 s, and meanwhile times 200 ordinary station-list requests one after another. Prints their
median and largest time, and the server's thread count and resident memory.

Usage: python3 tools/load_probe.py <port> <server pid>"""

import os
import resource
import socket
import statistics
import sys
import threading
import time

REQUEST = b"GET /SeznamStanic HTTP/1.0\r\n\r\n"


def main():
    port, pid = int(sys.argv[1]), sys.argv[2]
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8000), hard))
    started = time.monotonic()
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(2000)]
    print(f"2000 idle clients connected in {time.monotonic() - started:.2f} s")

    stop = threading.Event()

    def trickle(clients):
        for at in range(len(REQUEST)):
            if stop.wait(0.5):
                return
            for client in clients:
                try:
                    client.send(REQUEST[at:at + 1])
                except OSError:
                    pass

    trickler = threading.Thread(target=trickle, args=(idle[:1000],))
    trickler.start()
    times = []
    for _ in range(200):
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", port)) as client:
            client.sendall(REQUEST)
            answer = b""
            while chunk := client.recv(65536):
                answer += chunk
        assert answer.startswith(b"HTTP/1.0 200 OK"), answer[:100]
        times.append(time.monotonic() - started)
    stop.set()
    trickler.join()
    print(f"200 ordinary requests: median {statistics.median(times) * 1000:.1f} ms, "
          f"largest {max(times) * 1000:.1f} ms")
    with open(f"/proc/{pid}/status") as status:
        memory = next(line.split()[1] for line in status if line.startswith("VmRSS"))
    print(f"server: {len(os.listdir(f'/proc/{pid}/task'))} threads, {memory} kB resident")
    for client in idle:
        client.close()


if __name__ == "__main__":
    main()
