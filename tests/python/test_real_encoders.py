"""A secret as real programs and encoders print it (curl, base64, Python's json,
urllib and base64) comes back with no piece of 6 characters of its encoding in
sight, and text that holds no secret comes back unchanged."""

from __future__ import annotations

import random
import string
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest
import real_encoders
import test_other_encoders
from conftest import KEY_ENV
from quillbox import Vault
from real_encoders import visible_pieces

# Special and non-ASCII characters, control characters, a character beyond
# the first plane, and lengths of every remainder modulo 3.
SECRETS = [
    "ghp_R2d2C3poBb8xYz0123456789abcdEF",
    'p@ss w/rd"\\~-._+é!',
    "tab\tnl\nctl\x01end€",
    "emoji😀pass/word==",
    "plain-token-77",
]


@pytest.fixture(params=SECRETS)
def secret(request) -> bytes:
    return request.param.encode()


class EchoingHandler(BaseHTTPRequestHandler):
    """Answers every request with what it was sent: its credentials and body."""

    def do_POST(self) -> None:
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = f"authorization: {self.headers.get('Authorization')}\nbody: ".encode() + body
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments) -> None:
        pass


@pytest.fixture(scope="module")
def echo_server():
    server = ThreadingHTTPServer(("127.0.0.1", 0), EchoingHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}/"
    server.shutdown()


def test_python_encoders(secret_vault, secret):
    result = secret_vault.run(f"'{sys.executable}' '{real_encoders.__file__}' {{{{T}}}}")
    assert result.exit_code == 0, result.stderr
    printed = dict(line.split("\t", 1) for line in result.stdout.splitlines())
    assert printed.keys() == real_encoders.ENCODERS.keys()
    for name, encoder in real_encoders.ENCODERS.items():
        assert visible_pieces(encoder(secret).secret_part, printed[name]) == [], name


def test_curl_and_base64(secret_vault, secret, echo_server):
    # curl shows the credentials it sends on stderr; the server echoes them
    # and the form-encoded body.
    sent = secret_vault.run(
        f"curl -sS -v -u deploy:{{{{T}}}} --data-urlencode v={{{{T}}}} {echo_server}"
    )
    assert sent.exit_code == 0, sent.stderr
    credentials = real_encoders.base64_around(b"deploy:", secret, b"").secret_part
    assert "Authorization: Basic" in sent.stderr
    assert visible_pieces(credentials, sent.stderr + sent.stdout) == []
    body = sent.stdout.split("body: v=", 1)[1]
    assert visible_pieces(urllib.parse.quote(secret, safe=""), body) == []

    # echo "$T" | base64
    echoed = secret_vault.run('sh -c \'printf "%s\\n" "$1" | base64\' sh {{T}}')
    line_fed = real_encoders.base64_around(b"", secret, b"\n").secret_part
    assert visible_pieces(line_fed, echoed.stdout) == []


# Text in the shapes that the encoders of other languages, HTML escapers and
# shell traces write, none of it a secret.
ESCAPED_LINES = [
    r"""+ curl -sS -H 'Authorization: Bearer '\''unset'\''' https://example.com/a?b=1&c=2""",
    r"""<a href="/search?q=caf%C3%A9&amp;page=2" title="it&#39;s &quot;here&quot;">&lt;</a>""",
    r"""{"html":"\u003cb\u003ebold\u003c/b\u003e \u0026 more","line":"a\u2028b"}""",
    r"""cmd=$'line\none\ttab' arg=it\'s\ a\ word repr='don\'t' q=it'"'"'s""",
    r"""https://user:p%40ss@db.internal/path%2Fto;v=1?x=%E2%82%AC+y&z=!*'()""",
]


def test_text_without_secrets_comes_back_unchanged(make_vault, tmp_path):
    rng = random.Random(20261210)
    alphabet = string.ascii_letters + string.digits + "+/"
    special = SECRETS + test_other_encoders.SECRETS
    secrets = [(f"S{index}", value.encode()) for index, value in enumerate(special)]
    secrets += [(f"R{index}", rng.randbytes(24)) for index in range(25 - len(special))]
    lines = ["".join(rng.choice(alphabet) for _ in range(4096)) for _ in range(16)]
    lines += [
        f"2026-12-10T13:{minute:02}:07Z INFO request_id={rng.getrandbits(64):016x} "
        f"path=/api/v1/users/{rng.randrange(10**6)} status=200 duration_ms={rng.randrange(900)}"
        for minute in range(60)
    ]
    lines += ESCAPED_LINES
    text = "\n".join(lines) + "\n"
    log = tmp_path / "output.log"
    log.write_text(text)
    with Vault(KEY_ENV, str(make_vault(secrets))) as vault:
        result = vault.run(f"cat '{log}'")
    assert result.stdout == text
