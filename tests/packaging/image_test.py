#!/usr/bin/env python3
"""The server's container image as a user meets it: `podman load` takes the archive, its config
holds what the README promises, and a container of it, run with a read-only root, no capabilities
and a port published on loopback, answers /healthz and draws a chart with Chinese and Arabic
labels (the fonts are inside), runs as its own user, not root, and `podman stop` ends it within
5 seconds with exit code 0.

  image_test.py IMAGE.oci.tar VERSION ARCH

Rootful podman with a storage of its own in a temporary folder, which is removed at the end:
the machine's own images and containers are not touched.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "deploy"))
from support import check, finish  # noqa: E402

PORT = 8080
CAP_SYS_RESOURCE = 24
# A chart whose labels need Noto Sans CJK and Noto Sans Arabic.
CHART = ("/chart?cht=p3&chs=600x240&chd=t:60,40"
         "&chl=%E9%9D%9E%E5%B8%B8%E5%90%8C%E6%84%8F|%D9%86%D8%B9%D9%85&chtt=%E6%B0%91%E6%84%8F")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def has_capability(number):
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("CapBnd:"):
                return bool(int(line.split()[1], 16) >> number & 1)
    return False


class Podman:
    """podman with a storage of its own. Where the bounding set lacks CAP_SYS_RESOURCE, runc
    cannot set the limits podman writes into every bundle; the wrapper beside this script takes
    them out (such sandboxes only)."""

    def __init__(self, folder):
        self.base = ["podman", "--root", os.path.join(folder, "storage"), "--runroot", os.path.join(folder, "run")]
        self.wrapped = not has_capability(CAP_SYS_RESOURCE)
        if self.wrapped:
            self.base += ["--runtime", os.path.join(HERE, "runc-without-rlimits")]

    def __call__(self, *arguments, timeout=120):
        return subprocess.run(self.base + list(arguments), capture_output=True, text=True, timeout=timeout)


def get(port, target, timeout=10):
    """(status, headers, body); status None when nothing answers."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{target}", timeout=timeout) as response:
            return response.status, dict(response.headers), response.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read()
    except (OSError, urllib.error.URLError):
        return None, {}, b""


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def check_config(podman, name, version, arch):
    inspected = podman("image", "inspect", name)
    if not check(inspected.returncode == 0, "podman image inspect finds the loaded image", inspected.stderr.strip()):
        return
    image = json.loads(inspected.stdout)[0]
    config = image.get("Config", {})
    labels = config.get("Labels") or {}
    user = config.get("User", "")
    check(user.split(":")[0].isdigit() and int(user.split(":")[0]) != 0,
          "the image's user is a number, not root's", repr(user))
    check(f"{PORT}/tcp" in (config.get("ExposedPorts") or {}), f"EXPOSE {PORT}", f"{config.get('ExposedPorts')}")
    check(config.get("StopSignal") == "SIGTERM", "STOPSIGNAL SIGTERM", f"{config.get('StopSignal')}")
    command = (config.get("Entrypoint") or []) + (config.get("Cmd") or [])
    check(command[:1] == ["/usr/bin/pollvane-server"] and f"0.0.0.0:{PORT}" in command,
          f"it starts pollvane-server on 0.0.0.0:{PORT}", f"{command}")
    check(labels.get("org.opencontainers.image.version") == version
          and labels.get("org.opencontainers.image.licenses") == "MIT"
          and labels.get("org.opencontainers.image.source", "").startswith("https://"),
          "the labels name the version, the licence and the source", f"{labels}")
    check(image.get("Architecture") == arch and image.get("Os") == "linux", f"linux/{arch}",
          f"{image.get('Os')}/{image.get('Architecture')}")


def check_container(podman, name, folder):
    port = free_port()
    started = podman("run", "--detach", "--name", "pollvane-image-test", "--read-only", "--cap-drop=ALL",
                     "--security-opt=no-new-privileges", "--publish", f"127.0.0.1:{port}:{PORT}", name)
    if not check(started.returncode == 0, "podman run --read-only --cap-drop=ALL starts it", started.stderr.strip()):
        return
    try:
        deadline = time.monotonic() + 30
        status = None
        while status != 200 and time.monotonic() < deadline:
            status, _, body = get(port, "/healthz", timeout=2)
            if status != 200:
                time.sleep(0.2)
        check(status == 200 and body == b"ok\n", "/healthz answers 200 through the published port", f"{status}")
        status, headers, body = get(port, CHART)
        check(status == 200 and headers.get("Content-Type") == "image/png" and png_size(body) == (600, 240),
              "a chart with Chinese and Arabic labels is drawn", f"{status} {headers.get('Content-Type')}")
        # The same chart drawn by the package's program on this machine, with this machine's fonts:
        # where both have the same fonts (the same tag), the same bytes.
        deb_server = os.path.join(folder, "deb", "usr", "bin", "pollvane-server")
        if os.path.exists(deb_server):
            with subprocess.Popen([deb_server, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL) as host:
                line = host.stdout.readline().decode()
                host_port = int(line.rsplit(":", 1)[1]) if line.startswith("listening on ") else None
                host_answer = get(host_port, CHART) if host_port else (None, {}, b"")
                host.terminate()
            if host_answer[1].get("ETag") == headers.get("ETag"):
                check(host_answer[2] == body, "the same bytes as the package's server here, with the same fonts")
            else:
                print("    note - this machine's fonts differ from the image's (another ETag): no byte comparison")

        pid = podman("inspect", "--format", "{{.State.Pid}}", "pollvane-image-test").stdout.strip()
        uid = subprocess.run(["ps", "-o", "uid=", "-p", pid], capture_output=True, text=True).stdout.strip()
        check(uid.isdigit() and int(uid) != 0, "the server runs as a user of its own, not root", f"uid {uid!r}")
        written = podman("exec", "--user", "0", "pollvane-image-test", "sh", "-c", ": >/etc/written")
        check(written.returncode != 0 and "Read-only file system" in written.stderr,
              "its root file system is read-only, even for root", written.stderr.strip())

        began = time.monotonic()
        stopped = podman("stop", "--time", "10", "pollvane-image-test")
        elapsed = time.monotonic() - began
        code = podman("inspect", "--format", "{{.State.ExitCode}}", "pollvane-image-test").stdout.strip()
        check(stopped.returncode == 0 and elapsed < 5 and code == "0",
              "podman stop ends it within 5 seconds, with exit code 0", f"{elapsed:.1f} s, exit code {code}")
        print(f"    podman stop took {elapsed:.1f} s")
        logs = podman("logs", "pollvane-image-test")
        check("GET /chart 200 " in logs.stderr + logs.stdout, "its access log goes to the container's log")
    finally:
        podman("rm", "--force", "pollvane-image-test")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    archive, version, arch = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="pollvane-image-test-")
    podman = Podman(folder)
    if podman.wrapped:
        print("    no CAP_SYS_RESOURCE here: podman runs runc through tests/packaging/runc-without-rlimits")
    try:
        deb = os.path.join(os.path.dirname(archive), f"pollvane-server_{version}_{arch}.deb")
        if os.path.exists(deb):
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(folder, "deb")], check=True)
        began = time.monotonic()
        loaded = podman("load", "--input", archive)
        print(f"    podman load took {time.monotonic() - began:.1f} s")
        names = [line.split(": ", 1)[1].strip() for line in loaded.stdout.splitlines()
                 if line.startswith("Loaded image")]
        if check(loaded.returncode == 0 and names == [f"docker.io/library/pollvane-server:{version}"],
                 f"podman load takes the archive as pollvane-server:{version}", f"{names} {loaded.stderr.strip()}"):
            check_config(podman, names[0], version, arch)
            check_container(podman, names[0], folder)
    finally:
        podman("rm", "--all", "--force")
        podman("rmi", "--all", "--force")
        shutil.rmtree(folder, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
