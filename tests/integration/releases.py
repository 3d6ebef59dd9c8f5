"""Releases for the self-update tests: minisign keys, a copy of the built
program carrying another version, and scripts/package.sh runs."""

import base64
import pathlib
import re
import subprocess

from qm import BUILD_DIR

REPO = pathlib.Path(__file__).resolve().parents[2]
PROGRAM = BUILD_DIR / "quillmarsh"
RECORD = b"QUILLMARSH_VERSION="


class Key:
    """A minisign key pair without a password; `setting` is the public key in
    the form the program's settings hold (Base64 of the key file)."""

    def __init__(self, folder, name="key"):
        folder = pathlib.Path(folder)
        self.public = folder / f"{name}.pub"
        self.secret = folder / f"{name}.key"
        subprocess.run(["minisign", "-G", "-W", "-p", str(self.public), "-s", str(self.secret)],
                       check=True, capture_output=True)
        self.setting = base64.b64encode(self.public.read_bytes()).decode()

    def sign(self, file, legacy=False, comment="test"):
        """Signs `file`; answers the signature file's text."""
        sig = pathlib.Path(str(file) + (".legacy.minisig" if legacy else ".minisig"))
        sig.unlink(missing_ok=True)
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", str(self.secret), "-m", str(file),
                        "-x", str(sig), "-t", comment], check=True, capture_output=True)
        return sig.read_text()


def record_at(data):
    """Where the program's 32-byte, NUL-filled version record starts."""
    found = [m.start() for m in re.finditer(re.escape(RECORD) + rb"[0-9]", data)]
    assert len(found) == 1, found
    return found[0]


def version_of(program):
    data = pathlib.Path(program).read_bytes()
    start = record_at(data) + len(RECORD)
    return data[start:data.index(b"\0", start)].decode()


def program_with_version(version, dest):
    """A copy of the built program that reports `version`."""
    data = PROGRAM.read_bytes()
    at = record_at(data)
    assert len(RECORD) + len(version) < 32
    dest = pathlib.Path(dest)
    dest.write_bytes(data[:at] + (RECORD + version.encode()).ljust(32, b"\0") + data[at + 32:])
    dest.chmod(0o755)
    return dest


def package(out, key, program=None, base_url=None, notes=None):
    """Runs scripts/package.sh; answers its output folder."""
    args = [str(REPO / "scripts" / "package.sh"), "--build", str(BUILD_DIR), "--out", str(out), "--key", str(key.secret)]
    if program:
        args += ["--program", str(program)]
    if base_url:
        args += ["--base-url", base_url]
    if notes is not None:
        args += ["--notes", notes]
    subprocess.run(args, check=True, capture_output=True, text=True)
    return pathlib.Path(out)
