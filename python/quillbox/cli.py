"""The `quillbox` command: create a vault, manage its entries, run commands.

Secret values never travel on the command line (where shell history and the
process list would keep them): `set` reads the value from standard input, and
the master passphrase comes from an environment variable or, on a terminal,
is asked for without echo.
"""

from __future__ import annotations

import os
import sys

from quillbox import _limits, _vaultfile, environment
from quillbox._command_line import Arguments, CommandLine, Option, Positional, Subcommand
from quillbox._native import QuillBoxError, Sandbox, SandboxError, Vault, VaultCorruptError
from quillbox.environment import DEFAULT_KEY_ENV, EnvFileError

# Type checkers see these names; a start of the command does not pay for
# importing typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from collections.abc import Sequence

MIN_PASSPHRASE_LENGTH = 12
VAULT_ENV = "QUILLBOX_VAULT"  # the vault file, where --vault is not given
NOT_FOUND_EXIT_CODE = 127  # what a shell exits with for a program it cannot find
HEADER_MAC_MISMATCH = "HeaderMacMismatch"  # the error's kind, which a wrong passphrase gives
# Where a new passphrase asked for on the terminal waits for the native code,
# which reads every passphrase from a variable; this process's own only.
ASKED_KEY_ENV = "QUILLBOX_NEW_KEY_ASKED"
CAP_SYS_PTRACE = 19  # the capability number, <linux/capability.h>
SIGPIPE = 13


class CliError(Exception):
    """A failure reported as one line on standard error, with exit status 1."""


# --- subcommands -------------------------------------------------------------


def init_vault(args: Arguments) -> int:
    passphrase = os.environ.get(args.key_env)
    asked = passphrase is None
    if passphrase is None:
        if not sys.stdin.isatty():
            raise CliError(
                f"environment variable {args.key_env} is not set — set it to the new master "
                "passphrase, or run `quillbox init` in a terminal to be asked for it"
            )
        passphrase = ask_new_passphrase(nothing_done="nothing was created")
        # The native code reads the passphrase from the variable, as it always does.
        os.environ[args.key_env] = passphrase
    check_passphrase_length(passphrase)
    path = _vaultfile.create_vault(args.vault, args.m_cost, args.t_cost, args.p_cost, args.key_env)
    print(f"created an empty vault at {path}")
    if asked:
        print(
            f"the other commands ask for this passphrase on a terminal, or read it from "
            f"{args.key_env}; to type it once for this shell, without echo and out of its "
            f"history: read -rs {args.key_env}; export {args.key_env}"
        )
    return 0


def rekey_vault(args: Arguments) -> int:
    ask_passphrase_when_unset(args.key_env, "Master passphrase: ")
    if args.keep_passphrase:
        with open_vault(args) as vault:
            vault.rekey(args.key_env, m_cost=args.m_cost, t_cost=args.t_cost, p_cost=args.p_cost)
        print("the vault keeps its passphrase, under the new Argon2 costs")
        return 0
    new_key_env = args.new_key_env
    asked = new_key_env is None
    if asked:
        if not sys.stdin.isatty():
            raise CliError(
                "give --new-key-env NAME, a variable holding the new master passphrase, or "
                "--keep-passphrase to change only the Argon2 costs, or run `quillbox rekey` in "
                "a terminal to be asked for the new passphrase"
            )
        new_key_env = ASKED_KEY_ENV
        os.environ[new_key_env] = ask_new_passphrase(nothing_done="the vault is unchanged")
    elif new_key_env not in os.environ:
        raise CliError(
            f"environment variable {new_key_env} is not set — set it to the new master passphrase"
        )
    check_passphrase_length(os.environ[new_key_env])
    with open_vault(args) as vault:
        vault.rekey(new_key_env, m_cost=args.m_cost, t_cost=args.t_cost, p_cost=args.p_cost)
    if asked:
        print(
            "the vault now takes the new passphrase: type it when asked, or put it in "
            f"{args.key_env} from now on"
        )
    elif new_key_env == args.key_env:
        print(f"the vault now takes the passphrase in {new_key_env}")
    else:
        print(
            f"the vault now takes the passphrase in {new_key_env}: from now on give --key-env "
            f"{new_key_env}, or put the passphrase in {args.key_env}"
        )
    return 0


def set_entry(args: Arguments) -> int:
    if not _vaultfile.is_key_name(args.key):
        raise CliError(f'invalid key name "{args.key}" — {_vaultfile.KEY_NAME_RULE}')
    if args.file is not None and args.keep_newline:
        raise CliError("--file stores the file's bytes exactly: --keep-newline has no use there")
    # Asked for first, when it is, so that the value is the last thing typed.
    ask_passphrase_when_unset(args.key_env, "Master passphrase: ")
    if args.file is None:
        value = read_secret_value(args.key, keep_newline=args.keep_newline)
    else:
        try:
            value = read_secret_file(args.file)
        except OSError as error:
            raise CliError(f"--file {args.file}: {error.strerror}") from None
    if not value and not args.allow_empty:
        raise CliError(
            f"the value for {args.key} is empty (an unset variable piped in?) — nothing was "
            "stored; give --allow-empty to store an empty value"
        )
    length = len(value)
    with open_vault(args) as vault:
        vault.set(args.key, value)  # zeroes the bytearray
    print(f"stored {args.key}")
    if 0 < length < _vaultfile.MIN_ENCODED_FORM_BYTES:
        print_error(
            f"warning: {args.key} is {length} bytes, under {_vaultfile.MIN_ENCODED_FORM_BYTES}: "
            "output hides it raw and in plain Base64, percent and hex only, not as other "
            "encoders write it, and hides every occurrence of it, inside other words too"
        )
    return 0


def list_entries(args: Arguments) -> int:
    with open_vault(args) as vault:
        names = vault.list_keys()
    if args.json:
        import json

        print(json.dumps(names))
    else:
        for name in names:
            print(name)
    return 0


def delete_entry(args: Arguments) -> int:
    with open_vault(args) as vault:
        if not vault.delete(args.key):
            raise CliError(f"no entry named {args.key} — `quillbox list` shows the names")
    print(f"deleted {args.key}")
    return 0


def export_vault(args: Arguments) -> int:
    if os.path.isdir(args.path):
        raise CliError(f"{args.path} is a folder — name the backup file to write")
    if os.path.lexists(args.path) and not args.force:
        raise CliError(f"{args.path} exists — give --force to replace it")
    missing = missing_folders(args.path)
    with open_vault(args) as vault:
        vault.export(args.path)
    if missing:
        *outer, inner = reversed(missing)
        named = f"s {', '.join(outer)} and {inner}" if outer else f" {inner}"
        print(f"created the folder{named} (mode 0700)")
    print(f"exported to {args.path}")
    return 0


def import_vault(args: Arguments) -> int:
    with open_vault(args) as vault:
        if args.import_key_env is not None:
            ask_passphrase_when_unset(args.import_key_env, "The backup's passphrase: ")
        try:
            added, skipped, replaced = vault.import_vault(
                args.path, overwrite=args.overwrite, import_key_env=args.import_key_env
            )
        except VaultCorruptError as error:
            if error.kind != HEADER_MAC_MISMATCH:
                raise
            if args.import_key_env is None:
                raise CliError(
                    f"{error}: a backup made under another passphrase than the vault's needs "
                    "--import-key-env NAME"
                ) from None
            raise CliError(f"{error}: check {args.import_key_env}") from None
    print(f"{added} added, {skipped} skipped, {replaced} replaced")
    return 0


def run_command(args: Arguments) -> int:
    base_env = literal_environment(args)
    from_files = env_files_environment(args.env_file)
    if not args.sandbox and sandbox_paths_given(args):
        raise CliError("--allow-read, --allow-write and --deny shape a sandbox: add --sandbox")
    # The workspace is the folder the command starts in.
    sandbox = sandbox_of(args, workspace=None) if args.sandbox else None
    with open_vault(args) as vault:
        env = {**from_files, **entries_as_variables(args, vault), **dict(args.env)}
        result = vault.run_with(
            args.command if args.argument_vector is None else args.argument_vector,
            env=env,
            base_env=base_env,
            input=args.input,
            cwd=args.cwd,
            sandbox=sandbox,
            timeout_secs=args.timeout,
            max_output_bytes=args.max_output_bytes,
            max_stderr_bytes=args.max_stderr_bytes,
            # Live, byte for byte as redacted, to quillbox's own streams: as through a
            # pipe, without a limit unless one is asked for.
            stdout=sys.stdout,
            stderr=sys.stderr,
        )
    stop = _limits.stop_message(
        result.stopped_by, args.timeout, args.max_output_bytes, args.max_stderr_bytes
    )
    if stop is not None:
        print_error(stop)
    elif result.exit_code == NOT_FOUND_EXIT_CODE and "PATH" not in env.keys() | base_env.keys():
        remedy = "drop --clean-env or add" if args.clean_env else "add"
        print_error(
            f"exit status 127, as for a program not found: the command's environment has no "
            f"PATH — {remedy} --env PATH=..."
        )
    return result.exit_code


def serve_mcp(args: Arguments) -> int:
    try:
        from quillbox import mcp_server
    except ImportError as error:
        missing = (error.name or str(error)).partition(".")[0]
        if missing == "quillbox":
            raise
        # Any module of the extra: the SDK, or one it needs (anyio, pydantic, ...).
        raise CliError(
            f"the MCP server needs quillbox's mcp extra (cannot import {missing}): "
            "pip install 'quillbox[mcp]'"
        ) from None
    if args.workspace is not None:
        # The vault's path keeps its meaning once the server works elsewhere.
        args.vault = None if args.vault is None else os.path.abspath(args.vault)
        try:
            os.chdir(args.workspace)
        except OSError as error:
            raise CliError(f"--workspace {args.workspace}: {error.strerror}") from None
    sandbox = mcp_sandbox(args)
    # Its standard input speaks the protocol: nobody is there to ask.
    with open_vault(args, asking=False) as vault:
        if commands_can_read_memory():
            print_error(
                "warning: serving as root: every command this server runs can read its memory, "
                "the vault's values included, whatever it does — serve as another user"
            )
        base_env = environment.base_environment(args.key_env)
        if sandbox is not None:
            base_env = environment.sandboxed_environment(base_env)
        mcp_server.serve(vault, sandbox, base_env)
    return 0


# --- helpers -----------------------------------------------------------------


def literal_environment(args: Arguments) -> dict[str, str]:
    """The variables taken from this process, passed on as they are: the base
    set (none with --clean-env, all with --inherit-env; no HOME in a sandbox),
    then those --pass-env names. Never a variable that holds a master
    passphrase."""
    variables: dict[str, str]
    if args.clean_env:
        variables = {}
    elif args.inherit_env:
        variables = environment.inherited_environment(args.key_env)
    else:
        variables = environment.base_environment(args.key_env)
    if args.sandbox:
        variables = environment.sandboxed_environment(variables)
    for name in args.pass_env:
        if name in (args.key_env, DEFAULT_KEY_ENV):
            raise CliError(
                f"--pass-env {name} would hand the master passphrase to the command — refused"
            )
        if name not in os.environ:
            raise CliError(f"--pass-env {name}: no such variable in quillbox's environment")
        variables[name] = os.environ[name]
    return variables


def env_files_environment(paths: list[str]) -> dict[str, str]:
    """The variables the --env-file files set, a later file's over an earlier's."""
    variables: dict[str, str] = {}
    for path in paths:
        try:
            variables.update(environment.read_env_file(path))
        except OSError as error:
            raise CliError(f"--env-file {path}: {error.strerror}") from None
    return variables


def entries_as_variables(args: Arguments, vault: Vault) -> dict[str, str]:
    """Every entry as a variable with --env-entries, those --env-entry names
    otherwise."""
    if args.env_entries:
        return environment.entries_environment(vault)
    return environment.entries_environment(vault, args.env_entry)


def sandbox_paths_given(args: Arguments) -> bool:
    return bool(args.allow_read or args.allow_write or args.deny)


def sandbox_of(args: Arguments, workspace: str | None) -> Sandbox:
    return Sandbox(workspace, read=args.allow_read, write=args.allow_write, deny=args.deny)


def mcp_sandbox(args: Arguments) -> Sandbox | None:
    """The sandbox of every command the server runs, its workspace the folder the
    server starts in; none with --no-sandbox, after a warning. A system that
    cannot sandbox refuses to serve without that choice made."""
    if args.no_sandbox:
        if sandbox_paths_given(args):
            raise CliError(
                "--allow-read, --allow-write and --deny shape the sandbox that "
                "--no-sandbox turns off: give one or the other"
            )
        print_error(
            "warning: --no-sandbox: the commands an agent runs can read whatever you can, "
            "the vault file and the passphrase's source included"
        )
        return None
    try:
        Sandbox.check()
    except SandboxError as error:
        raise CliError(
            f"{error}; without a sandbox, the commands an agent runs could read the vault file "
            "and the passphrase's source — pass --no-sandbox to serve all the same"
        ) from None
    workspace = os.path.realpath(os.getcwd())
    home = os.path.realpath(os.path.expanduser("~"))
    if os.path.commonpath([workspace, home]) == workspace:
        # Clients often start their servers in / or in the home folder.
        raise CliError(
            f"the workspace would be {workspace}, which holds your whole home, the "
            "passphrase's source included: start the server in a project's folder (the "
            'client\'s "cwd") or give --workspace DIR'
        )
    return sandbox_of(args, workspace=workspace)


def sandbox_options(what: str) -> list[Option]:
    """What a sandbox allows beyond the system, the workspace and the
    temporary folders, and what it never allows."""
    return [
        Option(
            "--allow-read",
            f"let {what} read and run what lies beneath PATH (repeatable)",
            metavar="PATH",
            repeatable=True,
        ),
        Option(
            "--allow-write",
            f"let {what} read, write and run what lies beneath PATH (repeatable)",
            metavar="PATH",
            repeatable=True,
        ),
        Option(
            "--deny",
            "keep PATH out of reach, even beneath an allowed folder: backups of the vault, "
            "the file that holds the passphrase (repeatable)",
            metavar="PATH",
            repeatable=True,
        ),
    ]


def commands_can_read_memory() -> bool:
    """Whether the commands this process runs can read its memory however it
    guards it: as root, they hold CAP_SYS_PTRACE unless its bounding and
    inheritable sets leave it out (as a container's default set does)."""
    if os.geteuid() != 0:
        return False
    with open("/proc/self/status") as status:
        sets = dict(line.split(":", 1) for line in status if line.startswith(("CapBnd", "CapInh")))
    return any(int(value, 16) >> CAP_SYS_PTRACE & 1 for value in sets.values())


def open_vault(args: Arguments, asking: bool = True) -> Vault:
    if asking:
        ask_passphrase_when_unset(args.key_env, "Master passphrase: ")
    try:
        return Vault(args.key_env, args.vault, args.allow_insecure_permissions)
    except VaultCorruptError as error:
        # The passphrase keys the header's MAC: a wrong one reads as damage.
        if error.kind == HEADER_MAC_MISMATCH:
            raise CliError(f"{error}: check {args.key_env}") from None
        raise


def ask_passphrase_when_unset(variable: str, prompt: str) -> None:
    """On a terminal, a passphrase whose variable is unset is asked for without
    echo, and put in the variable, where the native code reads it."""
    if variable not in os.environ and sys.stdin.isatty():
        os.environ[variable] = typed_unseen(prompt, nothing_done="nothing was done")


def ask_new_passphrase(nothing_done: str) -> str:
    first = typed_unseen("New master passphrase: ", nothing_done)
    if typed_unseen("Repeat the passphrase: ", nothing_done) != first:
        raise CliError(f"the two passphrases differ — {nothing_done}")
    return first


def typed_unseen(prompt: str, nothing_done: str) -> str:
    import getpass

    try:
        return getpass.getpass(prompt)
    except EOFError:
        raise CliError(f"nothing was typed — {nothing_done}") from None


def check_passphrase_length(passphrase: str) -> None:
    if len(passphrase) < MIN_PASSPHRASE_LENGTH:
        raise CliError(
            f"the master passphrase is too short ({len(passphrase)} characters) — use at least "
            f"{MIN_PASSPHRASE_LENGTH}"
        )


def read_secret_value(key: str, keep_newline: bool) -> bytearray:
    if sys.stdin.isatty():
        return bytearray(typed_unseen(f"Value for {key}: ", "nothing was stored").encode())
    value = bytearray(sys.stdin.buffer.read())
    if not keep_newline:
        for line_end in (b"\r\n", b"\n"):
            if value.endswith(line_end):
                del value[-len(line_end) :]
                break
    return value


def read_secret_file(path: str) -> bytearray:
    """The bytes of the file at `path` exactly, final newline and all, in memory
    that `Vault.set` wipes; a buffer outgrown is wiped before it is let go. A
    pipe (`--file <(...)`) is read to its end."""
    with open(path, "rb", buffering=0) as file:
        value = bytearray(max(os.fstat(file.fileno()).st_size + 1, 4096))
        filled = 0
        while True:
            with memoryview(value) as view:
                count = file.readinto(view[filled:])
            if not count:
                break
            filled += count
            if filled == len(value):
                grown = bytearray(2 * len(value))
                grown[:filled] = value
                value[:] = bytes(len(value))
                value = grown
    del value[filled:]
    return value


def missing_folders(path: str) -> list[str]:
    """The folders on the way to `path` that do not exist, the nearest first."""
    missing = []
    folder = os.path.dirname(os.path.normpath(path))
    while folder and not os.path.exists(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    return missing


def vault_path(args: Arguments) -> str | None:
    """--vault, else QUILLBOX_VAULT, else None for the default path."""
    chosen: str | None = args.vault
    if chosen is None:
        chosen = os.environ.get(VAULT_ENV)
        if chosen == "":
            raise CliError(
                f"{VAULT_ENV} is empty — set it to the vault file's path, or unset it for the "
                "default vault"
            )
    return chosen


def print_error(message: str) -> None:
    sys.stderr.write(f"quillbox: {message}\n")


# --- argument parsing --------------------------------------------------------


def name_and_value(text: str) -> tuple[str, str]:
    name, equals, value = text.partition("=")
    if not equals:
        # Text without its name may be the value alone, which is never repeated.
        raise ValueError("expected NAME=VALUE, and found no =")
    return name, value


def variable_name(text: str) -> str:
    """A variable's name, checked before any message could show it: text that
    is no name may be the passphrase itself, given where its variable's name
    belongs, and is never repeated."""
    if not _vaultfile.is_key_name(text):
        raise ValueError(
            "not a variable name ([A-Za-z_][A-Za-z0-9_]*), so it is not shown — give the "
            "variable's name, never the passphrase itself"
        )
    return text


def non_negative(text: str) -> int:
    if not text.isascii() or not text.isdigit():
        raise ValueError(f"expected a whole number of 0 or more: {text}")
    return int(text)


def version() -> str:
    from importlib.metadata import version

    return f"quillbox {version('quillbox')}"


def cost_options(default: str, m: int | None, t: int | None, p: int | None) -> list[Option]:
    return [
        Option(
            "--m-cost",
            f"Argon2 memory in KiB (default: {default or m})",
            metavar="KIB",
            default=m,
            convert=non_negative,
        ),
        Option(
            "--t-cost",
            f"Argon2 passes (default: {default or t})",
            metavar="PASSES",
            default=t,
            convert=non_negative,
        ),
        Option(
            "--p-cost",
            f"Argon2 lanes (default: {default or p})",
            metavar="LANES",
            default=p,
            convert=non_negative,
        ),
    ]


COMMAND_LINE = CommandLine(
    prog="quillbox",
    description="Keep secrets in an encrypted vault and run commands with them injected; "
    "every secret is redacted from what the command prints.",
    example='QUILLBOX_KEY=... quillbox run \'curl -H "Authorization: Bearer {{API_TOKEN}}" '
    "https://example.test'",
    common=[
        Option(
            "--vault",
            f"the vault file (default: ${VAULT_ENV}, else ~/.local/share/quillbox/vault.bin)",
            metavar="PATH",
        ),
        Option(
            "--key-env",
            f"the variable holding the master passphrase (default: {DEFAULT_KEY_ENV}); where it "
            "is unset, a command on a terminal asks for the passphrase",
            metavar="NAME",
            convert=variable_name,
            default=DEFAULT_KEY_ENV,
        ),
        Option(
            "--allow-insecure-permissions",
            "open a vault file that group or others may access",
            switch=True,
        ),
    ],
    subcommands=[
        Subcommand(
            "init",
            init_vault,
            "create a new, empty vault",
            "quillbox init --vault ./team.vault",
            options=cost_options("", 65536, 3, 1),
        ),
        Subcommand(
            "rekey",
            rekey_vault,
            "change the master passphrase or the Argon2 costs",
            "quillbox rekey --new-key-env QUILLBOX_NEW_KEY",
            options=[
                Option(
                    "--new-key-env",
                    "the variable holding the new passphrase (default: ask twice on the terminal)",
                    metavar="NAME",
                    convert=variable_name,
                ),
                Option(
                    "--keep-passphrase",
                    "keep the passphrase, and change only the costs given",
                    switch=True,
                ),
                *cost_options("the vault's", None, None, None),
            ],
        ),
        Subcommand(
            "set",
            set_entry,
            "store a secret read from standard input",
            'printf %s "$TOKEN" | quillbox set API_TOKEN',
            options=[
                Option(
                    "--file",
                    "store the bytes of the file at PATH exactly, as keys and certificates "
                    "must be (default: read standard input)",
                    metavar="PATH",
                ),
                Option(
                    "--keep-newline",
                    "keep a trailing newline (\\n or \\r\\n) read from a pipe",
                    switch=True,
                ),
                Option("--allow-empty", "store an empty value", switch=True),
            ],
            positionals=[Positional("key", "the entry name ([A-Za-z_][A-Za-z0-9_]*)")],
        ),
        Subcommand(
            "list",
            list_entries,
            "print the entry names, never their values",
            "quillbox list --json",
            options=[Option("--json", "print the names as one JSON array", switch=True)],
        ),
        Subcommand(
            "delete",
            delete_entry,
            "remove an entry",
            "quillbox delete API_TOKEN",
            positionals=[Positional("key", "the entry name")],
        ),
        Subcommand(
            "export",
            export_vault,
            "write an encrypted backup of the vault",
            "quillbox export backup.vault",
            options=[Option("--force", "replace the file at PATH if there is one", switch=True)],
            positionals=[
                Positional(
                    "path", "the backup file to write; missing folders on the way are made (0700)"
                )
            ],
        ),
        Subcommand(
            "import",
            import_vault,
            "merge the entries of an encrypted backup into the vault",
            "quillbox import backup.vault --overwrite",
            options=[
                Option("--overwrite", "replace entries that exist", switch=True),
                Option(
                    "--import-key-env",
                    "the variable holding the backup's passphrase (default: the vault's own)",
                    metavar="NAME",
                    convert=variable_name,
                ),
            ],
            positionals=[Positional("path", "the backup file to read")],
        ),
        Subcommand(
            "run",
            run_command,
            "run a command with {{KEY}} placeholders and redacted output",
            "quillbox run 'git clone https://x:{{GIT_TOKEN}}@example.test/repo.git'",
            options=[
                Option(
                    "--env",
                    "a variable of the command's environment; VALUE may hold {{KEY}} "
                    "placeholders (repeatable; wins over every other source)",
                    metavar="NAME=VALUE",
                    convert=name_and_value,
                    repeatable=True,
                ),
                Option(
                    "--env-file",
                    "the variables a dotenv file sets (NAME=value lines); values may hold "
                    "{{KEY}} placeholders (repeatable; a later file wins)",
                    metavar="FILE",
                    repeatable=True,
                ),
                Option(
                    "--env-entries",
                    "every vault entry as a variable of the same name, its value the entry's",
                    switch=True,
                ),
                Option(
                    "--env-entry",
                    "this vault entry as a variable of the same name (repeatable)",
                    metavar="NAME",
                    repeatable=True,
                ),
                Option(
                    "--pass-env",
                    "copy this variable from quillbox's own environment as it is (repeatable; "
                    "--env-file, --env-entry and --env win)",
                    metavar="NAME",
                    repeatable=True,
                ),
                Option(
                    "--clean-env",
                    "start the command's environment empty, instead of with quillbox's PATH, "
                    "HOME, USER, LOGNAME, LANG, LC_*, TERM, TZ and TMPDIR",
                    switch=True,
                ),
                Option(
                    "--inherit-env",
                    "start the command's environment with all of quillbox's, but the master "
                    "passphrase's variable",
                    switch=True,
                ),
                Option(
                    "--input",
                    "feed TEXT, its {{KEY}} placeholders filled, to the command's standard "
                    "input (default: quillbox's own standard input)",
                    metavar="TEXT",
                ),
                Option(
                    "--cwd",
                    "start the command in DIR (default: quillbox's own working directory)",
                    metavar="DIR",
                ),
                Option(
                    "--timeout",
                    "stop the command after this long: 30, 90s, 5m, 2h (default: none)",
                    metavar="TIME",
                    convert=_limits.duration,
                ),
                Option(
                    "--max-output-bytes",
                    "stop the command once its standard output passes SIZE: 1000, 512K, 50M, "
                    "1G (default: none)",
                    metavar="SIZE",
                    convert=_limits.size,
                ),
                Option(
                    "--max-stderr-bytes",
                    "stop the command once its standard error passes SIZE (default: none)",
                    metavar="SIZE",
                    convert=_limits.size,
                ),
                Option(
                    "--sandbox",
                    "run the command in a sandbox: the system to read, its working directory "
                    "and the temporary folders to write, the network; never the vault, "
                    "nothing else of your home",
                    switch=True,
                ),
                *sandbox_options("the sandboxed command"),
            ],
            positionals=[
                Positional(
                    "command",
                    "one string; no shell syntax unless quoted. Or, after all options, "
                    "-- PROGRAM [ARG...]: an argument vector passed on as it stands",
                    required=False,
                ),
            ],
            vector="PROGRAM [ARG...]",
        ),
        Subcommand(
            "mcp",
            serve_mcp,
            "serve MCP on stdio: tools that list the names and run commands with {{KEY}} "
            "placeholders, never showing a value",
            "QUILLBOX_KEY=... quillbox mcp --vault ~/vaults/team.vault --deny ~/.config/agent",
            options=[
                Option(
                    "--workspace",
                    "serve from DIR: the commands start there and may read and write it "
                    "(default: the working directory, which must not hold your home)",
                    metavar="DIR",
                ),
                *sandbox_options("the commands"),
                Option(
                    "--no-sandbox",
                    "run the commands as you, able to read what you can: the vault file and "
                    "the passphrase's source included (default: each in a sandbox that "
                    "reaches the system, the working directory, the temporary folders and "
                    "the network)",
                    switch=True,
                ),
            ],
        ),
    ],
    version=version,
    environment=[
        (
            DEFAULT_KEY_ENV,
            "the master passphrase (unless --key-env names another variable); on a terminal, a "
            "command asks for it when it is unset",
        ),
        (VAULT_ENV, "the vault file, when --vault is not given"),
    ],
)


def parse_arguments(argv: Sequence[str]) -> Arguments:
    args = COMMAND_LINE.parse(argv)
    if args.subcommand == "run":
        if (args.command is None) == (args.argument_vector is None):
            COMMAND_LINE.error(
                args, "takes either COMMAND or -- PROGRAM [ARG...], not both or neither"
            )
        if args.argument_vector == []:
            COMMAND_LINE.error(args, "-- needs a PROGRAM")
        if args.clean_env and args.inherit_env:
            COMMAND_LINE.error(args, "takes --clean-env or --inherit-env, not both")
        if args.env_entries and args.env_entry:
            COMMAND_LINE.error(
                args, "takes --env-entries (every entry) or --env-entry NAME, not both"
            )
    if args.subcommand == "rekey" and args.keep_passphrase:
        if args.new_key_env is not None:
            COMMAND_LINE.error(args, "takes --keep-passphrase or --new-key-env NAME, not both")
        if (args.m_cost, args.t_cost, args.p_cost) == (None, None, None):
            COMMAND_LINE.error(
                args,
                "--keep-passphrase changes only the costs: give --m-cost, --t-cost or --p-cost",
            )
    return args


def main(argv: Sequence[str] | None = None) -> int:
    """Runs one subcommand. quillbox's own errors end it with one line and
    status 1; any other exception is a fault of the program, and shows its
    traceback."""
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    # A low locked-memory limit refuses every secret buffer: one line in all.
    _vaultfile.tally_memory_lock_refusals()
    try:
        args.vault = vault_path(args)
        status: int = args.handler(args)
        sys.stdout.flush()
        return status
    except (QuillBoxError, CliError, EnvFileError) as error:
        print_error(str(error))
        return 1
    except BrokenPipeError:
        # The reader went away (`quillbox list | head -1`): end as a writer in a
        # pipeline does, without a word, and without a last flush failing too.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return 128 + SIGPIPE
    except KeyboardInterrupt:
        return 130
    finally:
        report_memory_lock_refusals()


def report_memory_lock_refusals() -> None:
    refusals = _vaultfile.take_memory_lock_refusals()
    if refusals is not None:
        count, size, reason = refusals
        print_error(
            f"warning: the system refused to lock {count} secret buffers into memory ({size} "
            f"bytes in all): {reason} — secrets may be swapped to disk; raise the "
            "locked-memory limit (ulimit -l)"
        )


if __name__ == "__main__":
    sys.exit(main())
