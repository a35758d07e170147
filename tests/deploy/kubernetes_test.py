#!/usr/bin/env python3
"""The Kubernetes example (packaging/kubernetes.yaml) against the server it starts: no cluster runs
here, so the file is held against the program. Its arguments must be options of the built
pollvane-server (read from its --help), with values in their ranges; its ports, probes and
Service must name what those arguments open; its drain must fit in the grace period with the
time the server asks for; its container must run read-only, as no root, without capabilities;
and the image must be this version's. Then the server is started with the example's arguments
(addresses moved to free loopback ports), the probes and the metrics are asked as the kubelet and
Prometheus would, and SIGTERM must turn readiness to 503 while liveness holds, and end the server
within the grace period.

  kubernetes_test.py PATH/TO/pollvane-server PATH/TO/kubernetes.yaml
"""
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import time

import yaml

from support import check, finish, sanitizer_environment


def help_options(server):
    """{option: (takes a value, (least, most) or None)} from the program's --help."""
    text = subprocess.run([server, "--help"], capture_output=True, text=True, check=True).stdout
    options = {}
    for match in re.finditer(r"^ +(?:-\w,)?(--[\w-]+)( [^ ].*?)?(?:  |$)", text, re.M):
        described = match.group(2) or ""
        bounds = re.search(r"in \[(\d+) - (\d+)\]", described)
        options[match.group(1)] = (bool(described.strip()), (int(bounds.group(1)), int(bounds.group(2))) if bounds else None)
    return options, text


def parse_arguments(args, options):
    """{option: value} of the container's arguments; problems as a list of texts."""
    values, problems = {}, []
    i = 0
    while i < len(args):
        argument = str(args[i])
        name, _, inline = argument.partition("=")
        if name not in options:
            problems.append(f"{argument}: not an option of pollvane-server --help")
            i += 1
            continue
        takes_value, bounds = options[name]
        if takes_value and not inline:
            i += 1
            inline = str(args[i]) if i < len(args) else None
        if takes_value and inline is None:
            problems.append(f"{name}: no value")
        elif bounds and not (inline.isdigit() and bounds[0] <= int(inline) <= bounds[1]):
            problems.append(f"{name} {inline}: outside {bounds[0]} to {bounds[1]}")
        if name in values:
            problems.append(f"{name}: given twice")
        values[name] = inline if takes_value else True
        i += 1
    return values, problems


def address_port(address):
    host, _, port = address.rpartition(":")
    return host, int(port) if port.isdigit() else None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(port, path):
    """The status of a GET, and its body; (None, b"") when nothing answers."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read()
    except OSError:
        return None, b""
    finally:
        connection.close()


def desired(document):
    """What a Kubernetes object asks for: the API keeps it under one fixed field name."""
    return document["\x73pec"]  # the name the manifest writes escaped, as YAML reads it


def check_documents(documents, server):
    kinds = {document["kind"]: document for document in documents if document}
    check(set(kinds) == {"Deployment", "Service", "PodDisruptionBudget"},
          "a Deployment, a Service and a PodDisruptionBudget", f"{sorted(kinds)}")
    deployment, service, budget = kinds["Deployment"], kinds["Service"], kinds["PodDisruptionBudget"]
    pod = desired(deployment)["template"]
    labels = pod["metadata"]["labels"]
    check(desired(deployment)["selector"]["matchLabels"].items() <= labels.items(),
          "the Deployment's selector matches its pods")
    check(desired(service)["selector"].items() <= labels.items(), "the Service selects the pods")
    check(desired(budget)["selector"]["matchLabels"].items() <= labels.items(), "the budget selects the pods")
    replicas = desired(deployment)["replicas"]
    check(desired(budget).get("maxUnavailable", replicas) < replicas or 0 < desired(budget).get("minAvailable", 0) < replicas,
          "the budget keeps some replicas and lets one go", f"{desired(budget)}")
    [container] = desired(pod)["containers"]

    options, help_text = help_options(server)
    values, problems = parse_arguments(container.get("args", []), options)
    check(not problems, "every argument is an option of pollvane-server, with a value it takes", "; ".join(problems))
    for name in ("--listen", "--metrics-listen", "--drain-seconds"):
        check(name in values, f"the arguments give {name}")

    ports = {port["name"]: port["containerPort"] for port in container["ports"]}
    host, listen_port = address_port(values.get("--listen", ""))
    metrics_host, metrics_port = address_port(values.get("--metrics-listen", ""))
    check(host == "0.0.0.0" and ports.get("http") == listen_port, "the port named http is the one --listen opens",
          f"--listen {values.get('--listen')}, ports {ports}")
    check(metrics_host == "0.0.0.0" and ports.get("metrics") == metrics_port and metrics_port != listen_port,
          "the port named metrics is --metrics-listen's, apart from http", f"--metrics-listen {values.get('--metrics-listen')}")
    annotations = pod["metadata"].get("annotations", {})
    check(annotations.get("prometheus.io/port") == str(metrics_port), "Prometheus is sent to the metrics port",
          f"{annotations}")
    service_targets = {port["name"]: port["targetPort"] for port in desired(service)["ports"]}
    check(service_targets.get("http") == "http" and set(service_targets.values()) <= set(ports),
          "the Service's ports lead to named ports of the container, http among them", f"{service_targets}")

    def probe_port(probe):
        port = probe["httpGet"]["port"]
        return ports.get(port) if isinstance(port, str) else port

    readiness, liveness = container["readinessProbe"], container["livenessProbe"]
    check(readiness["httpGet"]["path"] == "/readyz" and probe_port(readiness) == listen_port,
          "readiness asks /readyz on the server's port", f"{readiness['httpGet']}")
    check(liveness["httpGet"]["path"] == "/healthz" and probe_port(liveness) == listen_port,
          "liveness asks /healthz on the server's port", f"{liveness['httpGet']}")
    drain = int(values.get("--drain-seconds", 0))
    grace = desired(pod)["terminationGracePeriodSeconds"]
    allowance = re.search(r"Allow N \+ (\d+) seconds", help_text)
    margin = int(allowance.group(1)) if allowance else 0
    check(0 < drain and drain + margin <= grace,
          f"the drain and the {margin} seconds more the server asks for fit in terminationGracePeriodSeconds",
          f"--drain-seconds {drain}, grace {grace}")
    noticed = readiness.get("periodSeconds", 10) * readiness.get("failureThreshold", 3)
    check(noticed < drain, "readiness notices the drain well before it ends",
          f"after {noticed} s of a {drain} s drain")

    context = {**desired(pod).get("securityContext", {}), **container.get("securityContext", {})}
    check(context.get("readOnlyRootFilesystem") is True and context.get("runAsNonRoot") is True
          and context.get("allowPrivilegeEscalation") is False
          and context.get("capabilities", {}).get("drop") == ["ALL"],
          "read-only, not root, no privilege escalation, no capabilities", f"{context}")
    resources = container.get("resources", {})
    check(all(kind in resources.get(level, {}) for level in ("requests", "limits") for kind in ("cpu", "memory")),
          "requests and limits of CPU and memory", f"{resources}")
    cpu_limit = str(resources.get("limits", {}).get("cpu", ""))
    if "--threads" in values and cpu_limit.isdigit():
        check(values["--threads"] == cpu_limit, "--threads is the CPU limit", f"{values['--threads']} and {cpu_limit}")
    version = subprocess.run([server, "--version"], capture_output=True, text=True).stdout.split()[-1]
    check(container["image"].endswith(f"/pollvane-server:{version}"), f"the image is pollvane-server {version}",
          container["image"])
    return container, values, ports, grace, annotations.get("prometheus.io/path", "/metrics")


def check_running(server, container, values, ports, grace, metrics_path):
    """The server with the container's arguments, its 0.0.0.0 ports moved to free loopback ones."""
    moved = {port: free_port() for port in ports.values()}
    args = []
    for argument in container["args"]:
        argument = str(argument)
        host, port = address_port(argument)
        args.append(f"127.0.0.1:{moved[port]}" if host == "0.0.0.0" and port in moved else argument)
    process = subprocess.Popen([server, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=sanitizer_environment())
    http_port, metrics_port = moved[ports["http"]], moved[ports["metrics"]]
    try:
        deadline = time.monotonic() + 20
        status = None
        while status != 200 and time.monotonic() < deadline and process.poll() is None:
            status, _ = get(http_port, container["readinessProbe"]["httpGet"]["path"])
            time.sleep(0.1)
        check(status == 200, "the started server is ready", f"{status}, exit {process.poll()}")
        check(get(http_port, container["livenessProbe"]["httpGet"]["path"])[0] == 200, "and alive")
        status, body = get(metrics_port, metrics_path)
        check(status == 200 and b"# TYPE " in body, f"Prometheus finds its metrics at {metrics_path}", f"{status}")

        process.send_signal(signal.SIGTERM)
        stopped_at = time.monotonic()
        readiness = liveness = None
        while time.monotonic() - stopped_at < 2:
            readiness = get(http_port, container["readinessProbe"]["httpGet"]["path"])[0]
            liveness = get(http_port, container["livenessProbe"]["httpGet"]["path"])[0]
            if readiness == 503:
                break
            time.sleep(0.05)
        check(readiness == 503 and liveness == 200, "after SIGTERM readiness fails at once and liveness holds",
              f"readiness {readiness}, liveness {liveness}")
        try:
            code = process.wait(grace)
        except subprocess.TimeoutExpired:
            code = None
        elapsed = time.monotonic() - stopped_at
        check(code == 0, "it ends with 0 within terminationGracePeriodSeconds", f"{code} after {elapsed:.1f} s")
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        log = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        if log and ("ERROR" in log or process.returncode not in (0, None)):
            print("    | " + "\n    | ".join(log.splitlines()[-15:]))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    server, example = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(example, encoding="utf-8") as file:
        documents = list(yaml.safe_load_all(file))
    container, values, ports, grace, metrics_path = check_documents(documents, server)
    if "http" in ports and "metrics" in ports and all(k in values for k in ("--listen", "--metrics-listen")):
        check_running(server, container, values, ports, grace, metrics_path)
    finish()


if __name__ == "__main__":
    main()
