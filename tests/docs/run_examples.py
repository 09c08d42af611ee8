"""Runs the examples of a page of the manual and compares their output with the page's.

    run_examples.py PAGE [PAGE...] --docs-root DIR --bin DIR --work DIR

What a page holds and how it is run (docs/CONTRIBUTING.md says the same for authors):

- A ```console block is an example: each line that begins with "$ " is a command (a line ending
  in a backslash continues on the next), the lines after it up to the next command are its output,
  standard output and standard error together as a terminal shows them. A line "..." stands for
  any number of lines, "…" within a line for any text on that line. The home directory prints as
  /home/me.
- A ```python block holding ">>>" is a doctest, run in one interpreter for the page, in the
  page's order among its console blocks; warnings print as "Category: text" lines.
- A block that cannot run here (a server that runs until stopped, a cluster's address) is said to
  be not run in the paragraph just before it, in words the reader sees: "(not run by the tests:
  ...)".
- ```sh blocks are commands to copy (installing, building, a cluster's own commands); they are
  not examples and are not run.
- A block whose info string holds file=NAME (```yaml file=deployment7.yaml) is also the file
  NAME, written into the directory of every page (of those given with --all-pages) before its
  setup runs.
- A page's setup, an HTML comment that begins "<!-- setup", holds shell lines run before its
  examples (making the deployments they read).

Every page runs in a fresh directory of its own with the built tool and the example programs on
PATH (and build/g++/bin naming them, as in a clone), python3 the interpreter the package is built
for, a home of its own (so a fresh catalogue),
SOURCE_DATE_EPOCH set (the files' date_created is 2026-01-01) and the example recordings in
examples/. The relative links of the page are checked too: the file must exist, and an anchor
must be a heading of it.
"""

import argparse
import doctest
import os
import re
import shutil
import select
import subprocess
import sys
import time
import warnings

HOME_SHOWN = "/home/me"
SOURCE_DATE_EPOCH = "1767225600"  # 2026-01-01T00:00:00Z
NOT_RUN = re.compile(r"\(not run by the tests", re.IGNORECASE)
FENCE = re.compile(r"^(```+)\s*([^\s`]*)\s*(.*)$")
COMMAND_SECONDS = 120


class Block:
    def __init__(self, line, language, info, lines, before):
        self.line = line          # of its first content line in the page, from 1
        self.language = language
        self.info = info
        self.lines = lines
        self.before = before      # the paragraph just before the fence

    def file_name(self):
        m = re.search(r"\bfile=(\S+)", self.info)
        return m.group(1) if m else None


def read_page(path):
    """The fenced blocks of a page, its setup lines and its text outside the blocks."""
    blocks, setup, prose = [], [], []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    recent, paragraph_ended = [], False
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            fence, language, info = m.groups()
            start = i + 1
            i += 1
            content = []
            while i < len(lines) and not lines[i].startswith(fence):
                content.append(lines[i])
                i += 1
            blocks.append(Block(start + 1, language, info, content, "\n".join(recent)))
            recent, paragraph_ended = [], False
            i += 1
            continue
        if line.startswith("<!-- setup"):
            i += 1
            while i < len(lines) and not lines[i].startswith("-->"):
                setup.append(lines[i])
                i += 1
            i += 1
            continue
        prose.append((i + 1, line))
        # The paragraph just before a block, where a block that is not run says so.
        if not line.strip():
            paragraph_ended = True
        elif paragraph_ended:
            recent, paragraph_ended = [line], False
        else:
            recent.append(line)
        i += 1
    return blocks, setup, prose


# --- output matching ---------------------------------------------------------------------------

def line_matches(expected, actual):
    if "…" not in expected:
        return expected == actual
    parts = [re.escape(p) for p in expected.split("…")]
    return re.fullmatch(".*".join(parts), actual, re.DOTALL) is not None


def lines_match(expected, actual):
    """Whether the actual lines are the expected ones, "..." lines standing for any lines."""
    memo = {}

    def match(i, j):
        key = (i, j)
        if key in memo:
            return memo[key]
        if i == len(expected):
            result = j == len(actual)
        elif expected[i] == "...":
            result = any(match(i + 1, k) for k in range(j, len(actual) + 1))
        else:
            result = j < len(actual) and line_matches(expected[i], actual[j]) and match(i + 1, j + 1)
        memo[key] = result
        return result

    return match(0, 0)


def normalised(text, home):
    text = text.replace(home, HOME_SHOWN)
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


# --- console blocks ----------------------------------------------------------------------------

def commands_of(block):
    """(line, command, expected output lines) of a console block."""
    result = []
    lines = block.lines
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise ValueError(f"line {block.line + i}: output before any command: {lines[i]!r}")
        first = block.line + i
        command = lines[i][2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command = command[:-1] + "\n" + lines[i]
        i += 1
        output = []
        while i < len(lines) and not lines[i].startswith("$ "):
            output.append(lines[i].rstrip())
            i += 1
        while output and not output[-1]:
            output.pop()
        result.append((first, command, output))
    return result


class Shell:
    """One bash for a page's commands, as a person types them one after another: the working
    directory, variables and $? carry from one to the next. Standard output and standard error
    go to one pipe, standard output line-buffered as on a terminal (stdbuf, which the commands
    inherit), so that the two interleave as a person sees them; standard input is empty."""

    def __init__(self, work, env):
        self.process = subprocess.Popen(["stdbuf", "-oL", "-eL", "bash", "--norc", "--noprofile"],
                                        cwd=work, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.number = 0

    def run(self, command):
        """The command's output; TimeoutError after COMMAND_SECONDS."""
        self.number += 1
        marker = f"__haru_docs_{os.getpid()}_{self.number}__"
        # The marker's printf would be the next command's $?: the command's own is put back.
        script = (f"{{\n{command}\n}} < /dev/null\n"
                  f"__haru_status=$?; printf '\\n%s\\n' {marker}; (exit $__haru_status)\n")
        self.process.stdin.write(script.encode())
        self.process.stdin.flush()
        out = b""
        end = marker.encode() + b"\n"
        deadline = time.monotonic() + COMMAND_SECONDS
        while not out.endswith(end):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                raise TimeoutError
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
        text = out[:-len(end)].decode("utf-8", "replace")
        return text[:-1] if text.endswith("\n") else text

    def close(self):
        self.process.kill()
        self.process.wait()


# --- python blocks -----------------------------------------------------------------------------

def show_warning(message, category, filename, *args, **kwargs):
    """Prints the warnings the examples give (haru's, attributed to the example's line) as a
    line of output; those of other packages as they are imported (Debian's netCDF4 warns of
    numpy's binary layout) are left out."""
    if filename.startswith("<doctest"):
        print(f"{category.__name__}: {message}")


class PageSession:
    """One interpreter namespace for the doctests of a page."""

    def __init__(self, page):
        self.globs = {"__name__": "__docs__"}
        self.page = page
        self.parser = doctest.DocTestParser()
        flags = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE
        self.runner = doctest.DocTestRunner(optionflags=flags)

    def run(self, block):
        text = "\n".join(block.lines) + "\n"
        test = self.parser.get_doctest(text, self.globs, self.page, self.page, block.line - 1)
        report = []
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            warnings.showwarning = show_warning
            result = self.runner.run(test, out=report.append, clear_globs=False)
        self.globs = test.globs  # a DocTest runs in a copy of the names it is given
        return result.failed, "".join(report)


# --- links -------------------------------------------------------------------------------------

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    seen = {}
    anchors = set()
    _, _, prose = read_page(path)
    for _, line in prose:
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        s = slug(m.group(1))
        n = seen.get(s, 0)
        anchors.add(s if n == 0 else f"{s}-{n}")
        seen[s] = n + 1
    return anchors


def link_problems(page):
    problems = []
    _, _, prose = read_page(page)
    directory = os.path.dirname(page)
    for number, line in prose:
        for m in LINK.finditer(re.sub(r"`[^`]*`", "", line)):
            target = m.group(1) or m.group(2)
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(directory, path)) if path else page
            if not os.path.exists(resolved):
                problems.append(f"{page}:{number}: the link {target} names no file")
            elif anchor and resolved.endswith(".md") and anchor not in anchors_of(resolved):
                problems.append(f"{page}:{number}: the link {target} names no heading of "
                                f"{os.path.relpath(resolved, directory)}")
    return problems


# --- a page ------------------------------------------------------------------------------------

def environment(work, bin_dir):
    env = dict(os.environ)
    # "python3" is the interpreter the package is built for (this one), whatever comes first on
    # the PATH otherwise.
    interpreter = os.path.join(work, ".python")
    os.makedirs(interpreter)
    os.symlink(sys.executable, os.path.join(interpreter, "python3"))
    bin_dir = interpreter + os.pathsep + bin_dir
    for name in ("HARU_CATALOG", "HARU_MODULE_PATH", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                 "DISPLAY", "WAYLAND_DISPLAY", "COLUMNS"):
        env.pop(name, None)
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env.update(HOME=home, PATH=bin_dir + os.pathsep + env.get("PATH", ""), LC_ALL="C.UTF-8",
               TZ="UTC", SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH, PYTHONDONTWRITEBYTECODE="1",
               PYTHONUNBUFFERED="1")
    return env


def run_page(page, work, bin_dir, files_dir, source_root):
    """The failures of a page's examples, as texts."""
    failures = link_problems(page)
    blocks, setup, _ = read_page(page)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    env = environment(work, bin_dir)
    shutil.copytree(os.path.join(source_root, "examples"), os.path.join(work, "examples"),
                    ignore=shutil.ignore_patterns("*.cpp", "*.cmake", "CMakeLists.txt"))
    # Pages name the example programs as a clone's default build holds them.
    os.makedirs(os.path.join(work, "build", "g++"))
    os.symlink(bin_dir, os.path.join(work, "build", "g++", "bin"))
    for name in os.listdir(files_dir):
        shutil.copy(os.path.join(files_dir, name), work)
    if setup:
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(setup)], cwd=work,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            return failures + [f"{page}: its setup failed:\n{done.stdout.decode()}"]

    runner = BlockRunner(page, work, env)
    try:
        for block in blocks:
            failures += runner.run(block)
    finally:
        runner.close()
    return failures


class BlockRunner:
    """Runs a page's blocks in order: console blocks in one shell, doctests in one session."""

    def __init__(self, page, work, env):
        self.page, self.work, self.env = page, work, env
        self.shell = Shell(work, env)
        self.session = None

    def close(self):
        self.shell.close()

    def run(self, block):
        """The failures of one block: nothing for a block that is not run."""
        if not block.language and any(l.startswith(("$ ", ">>> ")) for l in block.lines):
            return [f"{self.page}:{block.line}: an example fenced without its language: "
                    "```console (or ```python), or ```sh for commands to copy"]
        runnable = block.language == "console" or (
            block.language == "python" and any(l.startswith(">>>") for l in block.lines))
        if not runnable or NOT_RUN.search(block.before):
            return []
        if block.language == "python":
            return self.run_doctest(block)
        try:
            commands = commands_of(block)
        except ValueError as e:
            return [f"{self.page}: {e}"]
        failures = []
        for line, command, expected in commands:
            try:
                actual = normalised(self.shell.run(command), self.env["HOME"])
            except TimeoutError:
                return failures + [f"{self.page}:{line}: $ {command}\n  ran longer than "
                                   f"{COMMAND_SECONDS} s"]
            if not lines_match(expected, actual):
                failures.append(f"{self.page}:{line}: $ {command}\n--- the page shows:\n" +
                                "\n".join(expected) + "\n--- it prints:\n" + "\n".join(actual))
        return failures

    def run_doctest(self, block):
        if self.session is None:
            # The package reads its environment (the home, the catalogue) as the commands do.
            os.environ.clear()
            os.environ.update(self.env)
            os.chdir(self.work)
            self.session = PageSession(self.page)
        failed, report = self.session.run(block)
        return [report.replace(self.env["HOME"], HOME_SHOWN)] if failed else []


def write_files(pages, files_dir):
    """The blocks that are files (file=NAME), of every page."""
    os.makedirs(files_dir, exist_ok=True)
    for page in pages:
        for block in read_page(page)[0]:
            name = block.file_name()
            if name:
                with open(os.path.join(files_dir, name), "w", encoding="utf-8") as f:
                    f.write("\n".join(block.lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--all-pages", nargs="*", default=[],
                        help="the pages whose file= blocks every page may use")
    parser.add_argument("--bin", required=True, help="the built tool and example programs")
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    work = os.path.abspath(args.work)
    files_dir = os.path.join(work, "files")
    if os.path.exists(work):
        shutil.rmtree(work)
    write_files(args.all_pages + args.pages, files_dir)
    failures = []
    for page in args.pages:
        name = os.path.splitext(os.path.basename(page))[0]
        failures += run_page(os.path.abspath(page), os.path.join(work, name), bin_dir, files_dir,
                             os.path.abspath(args.source_root))
    for failure in failures:
        print(failure, end="\n\n")
    print(f"{len(args.pages)} page(s): "
          f"{'every example as shown' if not failures else f'{len(failures)} problem(s)'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
