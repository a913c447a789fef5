#!/usr/bin/env python3
"""Fetches a Debian source package by name through apt's own client, into a folder.

    apt-source.py <package>[=<version>] <folder>

The repository names no server: the source entries are derived from the package sources this
machine's apt is configured with (its "deb" entries, in both the one-line and the deb822 form,
with their keyrings), turned into "deb-src" entries in a private apt state under the folder, so
neither the machine's apt configuration nor its package lists are touched. apt checks the
downloaded files against the signed source index. Exits non-zero (with the reason on standard
error) when apt is missing, no source is configured or the download fails.
"""
import glob
import os
import shutil
import subprocess
import sys


def apt_config(name, default):
    """The value of an apt configuration item, as apt-config reads it."""
    try:
        out = subprocess.run(["apt-config", "shell", "VALUE", name], capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return default
    for line in out.stdout.splitlines():
        if line.startswith("VALUE="):
            return line[len("VALUE="):].strip("'\"")
    return default


def configured_source_files():
    root = apt_config("Dir", "/")
    etc = os.path.join(root, apt_config("Dir::Etc", "etc/apt"))
    source_list = os.path.join(etc, apt_config("Dir::Etc::sourcelist", "sources.list"))
    parts = os.path.join(etc, apt_config("Dir::Etc::sourceparts", "sources.list.d"))
    files = [source_list] if os.path.isfile(source_list) else []
    # apt itself reads only these two kinds of file of the parts folder.
    files += sorted(glob.glob(os.path.join(parts, "*.list")) + glob.glob(os.path.join(parts, "*.sources")))
    return files


def one_line_entries(path):
    """The "deb" lines of a one-line sources file, as "deb-src" lines."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line.startswith("deb "):
                entries.append("deb-src " + line[len("deb "):])
    return entries


def deb822_stanzas(path):
    """The stanzas of a deb822 sources file whose types hold "deb", as "deb-src" stanzas."""
    stanzas = []
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for block in text.split("\n\n"):
        fields = []
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0].isspace() and fields:
                fields[-1] = (fields[-1][0], fields[-1][1] + "\n" + line)
                continue
            name, _, value = line.partition(":")
            fields.append((name.strip(), value.strip()))
        values = {name.lower(): value for name, value in fields}
        if "deb" not in values.get("types", "").split() or values.get("enabled", "yes").lower() == "no":
            continue
        stanza = ["Types: deb-src"] + [f"{name}: {value}" for name, value in fields
                                       if name.lower() not in ("types", "enabled")]
        stanzas.append("\n".join(stanza))
    return stanzas


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    package, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    if not shutil.which("apt-get"):
        print("apt-get is not installed", file=sys.stderr)
        return 1
    lines, stanzas = [], []
    for path in configured_source_files():
        if path.endswith(".sources"):
            stanzas += deb822_stanzas(path)
        else:
            lines += one_line_entries(path)
    if not lines and not stanzas:
        print("this machine's apt has no package source configured", file=sys.stderr)
        return 1

    state = os.path.join(folder, "apt")
    for sub in ("sources.list.d", "lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(state, sub), exist_ok=True)
    with open(os.path.join(state, "sources.list"), "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    with open(os.path.join(state, "sources.list.d", "derived.sources"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(stanzas) + ("\n" if stanzas else ""))
    options = [
        "-o", f"Dir::Etc::SourceList={state}/sources.list",
        "-o", f"Dir::Etc::SourceParts={state}/sources.list.d",
        "-o", f"Dir::State::Lists={state}/lists",
        "-o", f"Dir::Cache={state}/cache",
        "-o", "Debug::NoLocking=true",
        "-qq",
    ]
    if os.geteuid() == 0:
        # The private state is root's: apt's download user could not write into it.
        options += ["-o", "APT::Sandbox::User=root"]
    def last_line(done):
        lines = (done.stderr or done.stdout).strip().splitlines()
        return lines[-1] if lines else f"status {done.returncode}"

    update = subprocess.run(["apt-get"] + options + ["update"], cwd=folder, capture_output=True, text=True)
    # apt-get update answers success when a source cannot be reached; without any source index
    # there is nothing to fetch from.
    if update.returncode != 0 or not glob.glob(os.path.join(state, "lists", "*Sources*")):
        print("apt-get update got no source index: " + last_line(update), file=sys.stderr)
        return 1
    source = subprocess.run(["apt-get"] + options + ["source", "--download-only", package], cwd=folder,
                            capture_output=True, text=True)
    if source.returncode != 0:
        print("apt-get source failed: " + last_line(source), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
