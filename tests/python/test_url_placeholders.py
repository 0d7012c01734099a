"""`{{url:KEY}}` puts a password into a URL percent-encoded, so that git and
psql read it whole however many of "@:/#%&" and spaces it holds, and what
they print of it comes back redacted."""

from __future__ import annotations

import base64
import glob
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import urllib.parse
from collections.abc import Iterator
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import NamedTuple

import pytest
from real_encoders import visible_pieces

PASSWORD = "p@ss:w/rd#%&x y\u00e9"
USER = "deploy"


@pytest.fixture
def secret() -> bytes:
    return PASSWORD.encode()


def assert_no_piece_of_the_password(output: str) -> None:
    for form in (PASSWORD, urllib.parse.quote(PASSWORD, safe="")):
        assert visible_pieces(form, output) == []


class BasicAuthFiles(SimpleHTTPRequestHandler):
    """Serves a folder to the one user who sends USER and PASSWORD, as Basic
    credentials; asks anyone else for them."""

    expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()

    def send_head(self):
        if self.headers.get("Authorization") != self.expected:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="repositories"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return super().send_head()

    def log_message(self, *arguments) -> None:
        pass


class ServedRepository(NamedTuple):
    port: int
    head: str  # the hash of its one commit

    def url(self, password: str) -> str:
        return f"http://{USER}:{password}@127.0.0.1:{self.port}/repo.git"


@pytest.fixture
def served_repository(tmp_path: Path) -> Iterator[ServedRepository]:
    """A bare repository of one commit served over git's dumb HTTP protocol,
    behind Basic authentication."""
    work, bare = tmp_path / "work", tmp_path / "served" / "repo.git"
    identity = ["-c", "user.name=t", "-c", "user.email=t@example.test"]
    work.mkdir()
    (work / "README").write_text("served\n")
    for command in (
        ["git", "init", "-q", "-b", "main", str(work)],
        ["git", "-C", str(work), "add", "README"],
        ["git", "-C", str(work), *identity, "commit", "-q", "-m", "one"],
        ["git", "clone", "-q", "--bare", str(work), str(bare)],
        ["git", "-C", str(bare), "update-server-info"],
    ):
        subprocess.run(command, check=True)
    head = subprocess.run(
        ["git", "-C", str(bare), "rev-parse", "HEAD"], check=True, capture_output=True, text=True
    ).stdout.strip()
    handler = partial(BasicAuthFiles, directory=str(bare.parent))
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    yield ServedRepository(server.server_address[1], head)
    server.shutdown()
    server.server_close()


def test_git_clones_and_lists_with_the_password_in_its_url(
    secret_vault, served_repository: ServedRepository, tmp_path: Path
):
    url, clone = served_repository.url("{{url:T}}"), tmp_path / "clone"
    environment = {"GIT_TERMINAL_PROMPT": "0", "HOME": str(tmp_path)}
    cloned = secret_vault.run_with(
        ["git", "clone", "-q", url, str(clone)], env=environment, timeout_secs=60
    )
    assert (cloned.exit_code, cloned.stdout, cloned.stderr) == (0, "", "")
    assert (clone / "README").read_text() == "served\n"
    listed = secret_vault.run_with(["git", "ls-remote", url], env=environment, timeout_secs=60)
    assert (listed.exit_code, listed.stdout, listed.stderr) == (
        0,
        f"{served_repository.head}\tHEAD\n{served_repository.head}\trefs/heads/main\n",
        "",
    )
    # The clone keeps the URL, and what git prints of it is redacted.
    remote = secret_vault.run_with(
        ["git", "-C", str(clone), "remote", "get-url", "origin"], env=environment
    )
    assert remote.stdout == served_repository.url("[REDACTED_T_URL]") + "\n"
    assert_no_piece_of_the_password(remote.stdout + remote.stderr)


def postgres_program(name: str) -> str:
    found = sorted(glob.glob(f"/usr/lib/postgresql/*/bin/{name}"))
    assert found, f"{name} of PostgreSQL's server is needed (apt-get install postgresql)"
    return found[-1]


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def database() -> Iterator[int]:
    """A PostgreSQL server on a loopback port whose user `app` has PASSWORD,
    run as nobody (initdb refuses root); its port."""
    as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    folder = Path(tempfile.mkdtemp(prefix="quillbox-postgres-"))
    try:
        (folder / "password").write_text(PASSWORD, encoding="utf-8")
        shutil.chown(folder, "nobody", "nogroup")
        shutil.chown(folder / "password", "nobody", "nogroup")
        data, port = folder / "data", free_port()
        subprocess.run(
            [
                *as_nobody,
                postgres_program("initdb"),
                *("-D", str(data), "-U", "app", "--pwfile", str(folder / "password")),
                *("--auth-host=scram-sha-256", "--auth-local=trust", "-N", "--locale=C"),
            ],
            check=True,
            capture_output=True,
            env={"PATH": os.environ["PATH"]},
        )
        server = [*as_nobody, postgres_program("pg_ctl"), "-D", str(data), "-w"]
        options = f"-c listen_addresses=127.0.0.1 -p {port} -k {folder} -c fsync=off"
        subprocess.run(
            [*server, "-o", options, "-l", str(folder / "log"), "start"],
            check=True,
            capture_output=True,
            timeout=60,
        )
        try:
            yield port
        finally:
            subprocess.run([*server, "-m", "immediate", "stop"], capture_output=True, timeout=60)
    finally:
        shutil.rmtree(folder)


def test_psql_connects_with_the_password_in_its_url(secret_vault, database: int):
    url = f"postgresql://app:{{{{url:T}}}}@127.0.0.1:{database}/postgres"
    selected = secret_vault.run_with(["psql", url, "-Atc", "select 1"], timeout_secs=60)
    assert (selected.exit_code, selected.stdout, selected.stderr) == (0, "1\n", "")
