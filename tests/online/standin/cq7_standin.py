#!/usr/bin/env python3
"""Local stand-in for the CQ-7 online service, for tests only.

Speaks the service's contract over plain HTTP/1.1 on 127.0.0.1: the seven endpoints under
/v1/cq7/, every reply signed with a test Ed25519 key over "CQ7SIG2", the method, the signed path,
the request's nonce, the status and the raw body. A request that breaks the contract (keys missing,
extra or out of order, wrong types, a body on GET, headers missing or out of order) gets a signed
400 whose "detail" names the fault, so client faults show up in tests.

Test controls never travel over HTTP: the test process writes one JSON object per line to this
program's standard input and reads one JSON answer per line from its standard output. The first
line written is {"port": N}. End of input, or the parent process going away, ends the program.

Reply options a test can script for an endpoint's next replies (all optional):
  status, body | body_text | body_hex | body_size   replace the endpoint's own reply
  delay_ms        wait before sending anything (a stall before the headers)
  stall_body_ms   send the headers and half the body, then wait
  drop            "before_headers" or "mid_body": close the connection there
  no_length       send no Content-Length (the body ends when the connection closes)
  location        a Location header (for a 3xx)
  sig             ok | missing | empty | upper | short | long | first | twice | other_nonce |
                  other_path | other_method | other_status | second_key
  tamper          change one body byte after signing

The account (the "account" control) also holds what generate-sound answers: "sound", the
parameters of a generation, and "refine_changes", merged group by group into the
"current_parameters" a refinement sent, which the reply then echoes.
"""

import argparse
import email.utils
import hashlib
import http.client
import json
import os
import re
import secrets
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import nacl.signing

NONCE_HEADER = "x-mirq-nonce"
SIG_HEADER = "X-MIRQ-Sig2"
LOWER_HEX_32 = re.compile(r"^[0-9a-f]{32}$")
LOWER_HEX_64 = re.compile(r"^[0-9a-f]{64}$")

stopping = threading.Event()


class Breach(Exception):
    """A request that does not follow the contract; its text becomes the 400's "detail"."""


class Pairs(list):
    """A JSON object as its (key, value) pairs in the order they were sent."""


def fingerprint(token):
    return hashlib.sha256(token.encode("utf-8")).hexdigest()[:32] if token else ""


def parse_json_object(raw):
    try:
        text = raw.decode("utf-8", errors="strict")
    except UnicodeDecodeError:
        raise Breach("body is not UTF-8")

    def reject_constant(name):
        raise Breach("body holds " + name)

    try:
        value = json.loads(text, object_pairs_hook=Pairs, parse_constant=reject_constant)
    except ValueError:
        raise Breach("body is not JSON")
    if not isinstance(value, Pairs):
        raise Breach("body is not a JSON object")
    return value


def plain(value):
    """A parsed request value with its objects as ordinary dictionaries (order kept)."""
    if isinstance(value, Pairs):
        return {k: plain(v) for k, v in value}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_kind(key, kind, value):
    ok = True
    if kind == "str":
        ok = isinstance(value, str)
    elif kind == "text":
        ok = isinstance(value, str) and value != ""
    elif kind == "hwid":
        ok = isinstance(value, str) and LOWER_HEX_64.match(value) is not None
    elif kind == "device_name":
        ok = isinstance(value, str) and len(value) <= 64
    elif kind == "category":
        ok = value in ("feature", "bug", "other")
    elif kind == "message":
        ok = isinstance(value, str) and 0 < len(value) <= 4000
    elif kind == "prompt":
        ok = isinstance(value, str) and len(value) <= 2000
    elif kind == "schema2":
        ok = is_int(value) and value == 2
    elif kind == "true":
        ok = value is True
    elif kind == "object":
        ok = isinstance(value, Pairs)
    elif kind == "history":
        ok = isinstance(value, list) and len(value) > 0 and all(
            isinstance(e, Pairs) and len(e) == 1 and e[0][0] == "prompt" and isinstance(e[0][1], str)
            for e in value)
    if not ok:
        raise Breach("key \"%s\" has the wrong type or value" % key)


def check_body(obj, schema):
    """schema: (key, kind, required) in the order the contract sends them."""
    keys = [k for k, _ in obj]
    if len(set(keys)) != len(keys):
        raise Breach("a key is repeated")
    order = [k for k, _, _ in schema]
    for k in keys:
        if k not in order:
            raise Breach("extra key \"%s\"" % k)
    for k, _, required in schema:
        if required and k not in keys:
            raise Breach("missing key \"%s\"" % k)
    positions = [order.index(k) for k in keys]
    if positions != sorted(positions):
        raise Breach("keys out of order")
    values = dict(obj)
    for k, kind, _ in schema:
        if k in values:
            check_kind(k, kind, values[k])
    return values


SCHEMAS = {
    "/v1/cq7/login/start": [("hwid", "hwid", True), ("device_name", "device_name", True)],
    "/v1/cq7/login/poll": [("state", "text", True)],
    "/v1/cq7/logout": [],
    "/v1/cq7/feedback": [("category", "category", True), ("message", "message", True),
                         ("plugin_version", "text", True), ("os_name", "text", True),
                         ("daw_name", "text", False)],
    "/v1/cq7/telemetry": [("error_code", "str", True), ("error_message", "text", False),
                          ("plugin_version", "text", True), ("os_name", "text", True),
                          ("daw_name", "text", False), ("prompt_text", "text", False)],
    "/v1/cq7/generate-sound": [("hwid", "hwid", True), ("prompt", "prompt", True),
                               ("client_version", "text", True), ("param_schema", "schema2", True),
                               ("current_parameters", "object", False),
                               ("conversation_history", "history", False), ("include_fx", "true", True)],
}

METHODS = {
    "/v1/cq7/login/start": "POST", "/v1/cq7/login/poll": "POST", "/v1/cq7/logout": "POST",
    "/v1/cq7/credits/status": "GET", "/v1/cq7/feedback": "POST", "/v1/cq7/telemetry": "POST",
    "/v1/cq7/generate-sound": "POST",
}

# none: a bearer is a breach; required: missing, unknown or revoked gives a proven 401;
# optional: none is fine, an unknown or revoked one gives the 401.
BEARER = {
    "/v1/cq7/login/start": "none", "/v1/cq7/login/poll": "none", "/v1/cq7/logout": "required",
    "/v1/cq7/credits/status": "required", "/v1/cq7/feedback": "optional",
    "/v1/cq7/telemetry": "optional", "/v1/cq7/generate-sound": "required",
}


class Service:
    def __init__(self, keys, link_host, plan_paid, plan_top):
        self.keys = {name: nacl.signing.SigningKey(bytes.fromhex(keys[name]["seed"]))
                     for name in ("primary", "second")}
        self.link_host = link_host
        self.plans = {"free": "free", "paid": plan_paid, "top": plan_top}
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.log = []
            self.scripts = {}
            self.sign_ins = {}
            self.tokens = set()
            self.revoked = set()
            self.account = {
                "user_email": "player@" + self.link_host,
                "balance": 40,
                "bonus_balance": 55,
                "has_subscription": True,
                "subscription_period_end": "2030-02-01T00:00:00Z",
                "generate_cost": 5,
                "refine_cost": 2,
                "plan": "paid",
                "used_pct": 12.5,
                "resets_at": "2030-01-07T00:00:00Z",
                "generate": "success",
                # The sound a generation answers with: far from the instrument's default sound.
                "sound": {"engine": "Subtractive",
                          "osc1": {"wave": "Pulse", "tune": 7, "pw": 0.3},
                          "mix": {"osc1": 1.0, "osc2": 0.0},
                          "filter": {"type": "LP24", "cutoff": 2400.0, "reso": 0.3},
                          "ampEnv": {"a": 0.005, "d": 0.3, "s": 0.8, "r": 0.3}},
                # What a refinement changes in the sound it was sent, group by group, key by key.
                "refine_changes": {"filter": {"cutoff": 300.0}},
            }

    def link(self, path):
        return "https://" + self.link_host + path

    # ----- controls (standard input) -----

    def control(self, cmd):
        name = cmd.get("cmd")
        if name == "reset":
            self.reset()
            return {"ok": True}
        with self.lock:
            if name == "approve":
                sign_in = self.sign_ins.get(cmd.get("state", ""))
                if sign_in is not None:
                    sign_in["approved"] = True
                return {"ok": True, "approved": sign_in is not None}
            if name == "account":
                self.account.update(cmd.get("set") or {})
                return {"ok": True}
            if name == "issue_token":
                token = secrets.token_urlsafe(32)
                self.tokens.add(token)
                return {"ok": True, "token": token}
            if name == "script":
                self.scripts.setdefault(cmd.get("path", ""), []).extend(cmd.get("replies") or [])
                return {"ok": True}
            if name == "log":
                return {"ok": True, "log": list(self.log)}
        return {"ok": False, "error": "unknown control"}

    def next_script(self, path):
        with self.lock:
            queue = self.scripts.get(path)
            return queue.pop(0) if queue else None

    # ----- the endpoints -----

    def usage_keys(self):
        return {
            "plan": self.plans.get(self.account["plan"], self.account["plan"]),
            "bonus_balance": self.account["bonus_balance"],
            "usage_limits": {"weekly": {"used_pct": self.account["used_pct"],
                                        "resets_at": self.account["resets_at"]}},
        }

    def answer(self, method, path, headers, body):
        """The endpoint's own reply: (status, object)."""
        if path not in METHODS:
            return 404, {"status": "error", "detail": "no such endpoint"}
        if method != METHODS[path]:
            raise Breach("%s expected, not %s" % (METHODS[path], method))

        names = [n.lower() for n, _ in headers]
        for one in (NONCE_HEADER, "content-type", "authorization"):
            if names.count(one) > 1:
                raise Breach("header %s repeated" % one)
        if NONCE_HEADER not in names:
            raise Breach("missing X-MIRQ-Nonce")
        nonce = dict((n.lower(), v) for n, v in headers)[NONCE_HEADER]
        if not LOWER_HEX_32.match(nonce):
            raise Breach("X-MIRQ-Nonce is not 32 lower-case hex digits")
        ours = [n for n in names if n in (NONCE_HEADER, "content-type", "authorization")]
        if ours != sorted(ours, key=[NONCE_HEADER, "content-type", "authorization"].index):
            raise Breach("headers out of order")

        values = dict((n.lower(), v) for n, v in headers)
        if method == "GET":
            if body:
                raise Breach("a body on GET")
            if "content-type" in values:
                raise Breach("Content-Type on GET")
            fields = {}
        else:
            if values.get("content-type") != "application/json":
                raise Breach("Content-Type is not application/json")
            fields = check_body(parse_json_object(body), SCHEMAS[path])

        token = None
        if "authorization" in values:
            auth = values["authorization"]
            if not auth.startswith("Bearer ") or len(auth) == len("Bearer "):
                raise Breach("Authorization is not \"Bearer <token>\"")
            token = auth[len("Bearer "):]
        rule = BEARER[path]
        if rule == "none" and token is not None:
            raise Breach("Authorization on a call without a token")

        with self.lock:
            if token is not None or rule == "required":
                if token is None or token not in self.tokens:
                    return 401, {"status": "error", "detail": "invalid_token", "token_fp": fingerprint(token)}
            return self.serve(path, fields, token)

    def serve(self, path, fields, token):
        a = self.account
        if path == "/v1/cq7/login/start":
            state = secrets.token_hex(16)
            code = "%s-%s" % (secrets.token_hex(2).upper(), secrets.token_hex(2).upper())
            self.sign_ins[state] = {"approved": False, "user_code": code}
            return 200, {"status": "ok", "state": state, "login_url": self.link("/login?code=" + code),
                         "user_code": code}
        if path == "/v1/cq7/login/poll":
            sign_in = self.sign_ins.get(fields["state"])
            if sign_in is None:
                return 404, {"status": "error", "detail": "sign-in not found or expired"}
            if not sign_in["approved"]:
                return 200, {"status": "pending"}
            del self.sign_ins[fields["state"]]
            new_token = secrets.token_urlsafe(32)
            self.tokens.add(new_token)
            return 200, {"status": "ok", "token": new_token, "user_email": a["user_email"]}
        if path == "/v1/cq7/logout":
            self.tokens.discard(token)
            self.revoked.add(token)
            return 200, {"status": "ok"}
        if path == "/v1/cq7/credits/status":
            reply = {"status": "ok", "balance": a["balance"], "has_subscription": a["has_subscription"],
                     "subscription_period_end": a["subscription_period_end"],
                     "generate_cost": a["generate_cost"], "refine_cost": a["refine_cost"],
                     "top_up_url": self.link("/top-up"), "user_email": a["user_email"]}
            reply.update(self.usage_keys())
            return 200, reply
        if path in ("/v1/cq7/feedback", "/v1/cq7/telemetry"):
            return 200, {"status": "ok", "message": "Thanks, received."}
        return self.generate(fields)

    def generate(self, fields):
        a = self.account
        refine = "current_parameters" in fields
        cost = a["refine_cost"] if refine else a["generate_cost"]
        outcome = a["generate"]
        if outcome == "success" and a["balance"] < cost:
            outcome = "no_credits"
        if outcome == "success":
            a["balance"] -= cost
            if refine:
                parameters = plain(fields["current_parameters"])
                for group, changes in a["refine_changes"].items():
                    if isinstance(changes, dict) and isinstance(parameters.get(group), dict):
                        parameters[group].update(changes)
                    else:
                        parameters[group] = changes
            else:
                parameters = a["sound"]
            reply = {"status": "success",
                     "parameters": parameters,
                     "suggested_preset_name": "Stand-in Refined" if refine else "Stand-in Pad",
                     "remaining_quota": 99,
                     "current_period_end": a["subscription_period_end"], "credit_balance": a["balance"],
                     "cost": cost, "top_up_url": self.link("/top-up")}
        elif outcome == "prompt_issue":
            reply = {"status": "error", "message": "No sound could be made from that prompt.",
                     "error_code": "prompt_rejected", "prompt_issue": True, "credit_balance": a["balance"],
                     "cost": 0, "upgrade_url": self.link("/plans"), "top_up_url": self.link("/top-up")}
        else:
            reply = {"status": "error", "message": "Not enough credits.", "error_code": "insufficient_credits",
                     "prompt_issue": False, "credit_balance": a["balance"], "cost": cost,
                     "upgrade_url": self.link("/plans"), "top_up_url": self.link("/top-up")}
        reply.update(self.usage_keys())
        return 200, reply

    # ----- signing -----

    def signature(self, method, path, nonce, status, body, options):
        mode = options.get("sig", "ok")
        key = self.keys["second" if mode == "second_key" else "primary"]
        if mode == "other_nonce":
            nonce = secrets.token_hex(16)
        elif mode == "other_path":
            path = path + "x"
        elif mode == "other_method":
            method = "GET" if method == "POST" else "POST"
        elif mode == "other_status":
            status = status + 1
        message = b"CQ7SIG2\n" + method.encode() + b"\n" + path.encode("utf-8") + b"\n" + \
            nonce.encode("utf-8", "replace") + b"\n" + str(status).encode() + b"\n" + body
        sig = key.sign(message).signature.hex()
        if mode == "upper":
            sig = sig.upper()
        elif mode == "short":
            sig = sig[:127]
        elif mode == "long":
            sig = sig + "0"
        elif mode == "empty":
            sig = ""
        return sig


def reply_body(options, obj):
    if "body_hex" in options:
        return bytes.fromhex(options["body_hex"])
    if "body_text" in options:
        return options["body_text"].encode("utf-8")
    if "body_size" in options:
        size = int(options["body_size"])
        return b'{"pad":"' + b"a" * (size - 10) + b'"}'
    if "body" in options:
        return json.dumps(options["body"]).encode("utf-8")
    return b"" if obj is None else json.dumps(obj).encode("utf-8")


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # curl's "Expect: 100-continue" is answered at once

        def log_message(self, format, *args):
            pass

        def do_GET(self):
            self.exchange("GET")

        def do_POST(self):
            self.exchange("POST")

        # Methods the contract never uses still get a signed answer (a breach, or 404).
        def do_PUT(self):
            self.exchange("PUT")

        def do_PATCH(self):
            self.exchange("PATCH")

        def do_DELETE(self):
            self.exchange("DELETE")

        def exchange(self, method):
            self.close_connection = True
            headers = list(self.headers.items())
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            with service.lock:
                service.log.append({"method": method, "path": self.path, "headers": [[n, v] for n, v in headers],
                                    "body_hex": body.hex()})

            options = service.next_script(path) or {}
            replaces = any(k in options for k in ("status", "body", "body_text", "body_hex", "body_size"))
            if replaces:
                status, obj = int(options.get("status", 200)), None
            else:
                try:
                    status, obj = service.answer(method, path, headers, body)
                except Breach as breach:
                    status, obj = 400, {"status": "error", "detail": "contract: " + str(breach)}

            raw = reply_body(options, obj)
            nonce = self.headers.get(NONCE_HEADER) or ""
            self.send(status, raw, options, service.signature(method, path, nonce, status, raw, options))

        def send(self, status, body, options, sig):
            if stopping.wait(options.get("delay_ms", 0) / 1000.0):
                return
            if options.get("drop") == "before_headers":
                return

            mode = options.get("sig", "ok")
            if options.get("tamper") and body:
                middle = len(body) // 2
                body = body[:middle] + bytes([body[middle] ^ 0x01]) + body[middle + 1:]

            lines = []
            if mode == "first":
                lines.append((SIG_HEADER, sig))
            lines.append(("Server", "CQ7-StandIn/1"))
            lines.append(("Date", email.utils.formatdate(usegmt=True)))
            if "location" in options:
                lines.append(("Location", options["location"]))
            if mode not in ("missing", "first"):
                lines.append((SIG_HEADER, sig))
                if mode == "twice":
                    lines.append((SIG_HEADER, sig))
            lines.append(("Content-Type", "application/json"))
            if not options.get("no_length"):
                lines.append(("Content-Length", str(len(body))))
            lines.append(("Connection", "close"))

            head = "HTTP/1.1 %d %s\r\n" % (status, http.client.responses.get(status, "Status"))
            head += "".join("%s: %s\r\n" % line for line in lines) + "\r\n"
            try:
                split = len(body) // 2 if (options.get("stall_body_ms") or options.get("drop") == "mid_body") else len(body)
                self.wfile.write(head.encode("latin-1") + body[:split])
                self.wfile.flush()
                if options.get("drop") == "mid_body":
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if options.get("stall_body_ms") and stopping.wait(options["stall_body_ms"] / 1000.0):
                    return
                self.wfile.write(body[split:])
                self.wfile.flush()
            except OSError:
                pass  # the client went away (a cancelled request); nothing to tell

    return Handler


def watch_parent(parent):
    while not stopping.wait(0.2):
        if os.getppid() != parent:
            os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="Local stand-in for the CQ-7 online service (tests only)")
    parser.add_argument("--keys", required=True, help="JSON file with the test key seeds")
    parser.add_argument("--link-host", required=True, help="host named by the links in replies")
    parser.add_argument("--plan-paid", required=True, help="wire value of the first paid plan")
    parser.add_argument("--plan-top", required=True, help="wire value of the top paid plan")
    parser.add_argument("--parent", type=int, default=os.getppid(), help="process id to outlive never")
    args = parser.parse_args()

    if os.getppid() != args.parent:
        return 0
    threading.Thread(target=watch_parent, args=(args.parent,), daemon=True).start()

    with open(args.keys, encoding="utf-8") as f:
        keys = json.load(f)
    service = Service(keys, args.link_host, args.plan_paid, args.plan_top)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(service))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    out = sys.stdout
    out.write(json.dumps({"port": server.server_address[1]}) + "\n")
    out.flush()
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            answer = service.control(json.loads(line))
        except (ValueError, AttributeError, TypeError) as fault:
            answer = {"ok": False, "error": str(fault)}
        out.write(json.dumps(answer) + "\n")
        out.flush()

    stopping.set()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
