"""The package as users install it: the wheel that pip and python3 -m build make from a clone,
installed with pip into a fresh directory; and the Debian package, unpacked into a fresh root.
Each is then used from where it was put alone (PYTHONPATH set to it only, from the root
directory), as installed_check.py checks an installation.

Both reuse the build tree of the test suite (HARU_BUILD): the wheel through HARU_CMAKE_BUILD,
which setup.py installs from instead of building, the Debian package through cpack."""

import email
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

BUILD = Path(os.environ["HARU_BUILD"])
SOURCE = Path(__file__).resolve().parents[2]
CHECK = Path(__file__).resolve().parent / "installed_check.py"
EXAMPLE = SOURCE / "examples" / "sweeps.dat"
TIMEOUT = 240


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*haru\s+VERSION\s+([0-9.]+)", text).group(1)


def run(command, cwd=None, env=None):
    done = subprocess.run(
        [str(c) for c in command], cwd=cwd, env=env, capture_output=True, text=True,
        timeout=TIMEOUT,
    )
    assert done.returncode == 0, f"{command}: {done.stdout}{done.stderr}"
    return done.stdout


def alone(path):
    """The environment of a user whose interpreter finds packages in `path` and its own site."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "HARU_"))}
    env.update(PYTHONPATH=str(path), PYTHONNOUSERSITE="1", PYTHONDONTWRITEBYTECODE="1")
    return env


def check_installation(prefix, site):
    """installed_check.py on the package at prefix/site, found through PYTHONPATH alone."""
    out = run([sys.executable, CHECK, prefix, EXAMPLE], cwd="/", env=alone(site))
    assert str(site) in out


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    """What pip reads of a clone: the project's files without any build tree (so that nothing is
    written into the sources)."""
    root = tmp_path_factory.mktemp("clone")
    for name in ("pyproject.toml", "setup.py", "README.md", "CMakeLists.txt"):
        shutil.copy2(SOURCE / name, root / name)
    shutil.copytree(SOURCE / "python" / "haru", root / "python" / "haru",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return root


def wheel_contents(wheel):
    with zipfile.ZipFile(wheel) as z:
        return {name: z.read(name) for name in z.namelist()}


def test_pip_and_build_make_one_wheel_that_installs_and_works(clone, tmp_path):
    env = {**alone(""), "HARU_CMAKE_BUILD": str(BUILD)}
    run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-q",
         "-w", tmp_path / "pip", "."], cwd=clone, env=env)
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir",
         tmp_path / "build", "."], cwd=clone, env=env)
    (by_pip,) = (tmp_path / "pip").glob("*.whl")
    (by_build,) = (tmp_path / "build").glob("*.whl")
    assert by_pip.name == by_build.name
    assert by_pip.name.startswith(f"haru-{version()}-cp3")
    ours, theirs = wheel_contents(by_pip), wheel_contents(by_build)
    assert sorted(ours) == sorted(theirs)
    assert {n for n in ours if ours[n] != theirs[n]} <= {n for n in ours if n.endswith("RECORD")}
    names = set(ours)
    assert {"haru/lib/libharucore.so", "haru/lib/haru/modules/haruii.so", "haru/bin/haru",
            "haru/distributed/__main__.py"} <= names
    metadata = email.message_from_bytes(ours[f"haru-{version()}.dist-info/METADATA"])
    requirements = [r.replace(" ", "").replace("'", '"') for r in metadata.get_all("Requires-Dist")]
    assert "numpy" in requirements
    assert 'distributed;extra=="distributed"' in requirements

    # pip install from the clone into a fresh prefix, used from there alone.
    prefix = tmp_path / "prefix"
    run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "-q",
         "--prefix", prefix, "."], cwd=clone, env=env)
    # Debian's pip puts it into PREFIX/local/lib/python3.X/dist-packages, and the scripts into
    # PREFIX/local/bin.
    (site,) = prefix.glob("**/lib/python3*/*-packages")
    check_installation(prefix, site)
    out = run([site.parents[2] / "bin" / "haru", "--version"], cwd="/", env=alone(site))
    assert out.splitlines() == [
        f"haru {version()}", f"module {site}/haru/lib/haru/modules/haruii.so {version()}"
    ]


def test_the_debian_package_holds_everything_and_works_unpacked(tmp_path):
    run(["cpack", "--config", BUILD / "CPackConfig.cmake", "-B", tmp_path / "packages"])
    (deb,) = (tmp_path / "packages").glob("*.deb")
    assert deb.name == f"haru_{version()}_{run(['dpkg', '--print-architecture']).strip()}.deb"
    depends = run(["dpkg-deb", "--field", deb, "Depends"])
    assert all(p in depends for p in ("python3-numpy", "libsndfile1", "python3 (>= 3."))
    contents = run(["dpkg-deb", "--contents", deb])
    pages = [f"haru-{command}.1.gz" for command in ("info", "convert", "levels", "ltsa")]
    for path in ["usr/share/bash-completion/completions/haru", "usr/share/man/man1/haru.1.gz",
                 *(f"usr/share/man/man1/{page}" for page in pages)]:
        assert f"./{path}\n" in contents

    root = tmp_path / "root"
    run(["dpkg-deb", "-x", deb, root])
    usr = root / "usr"
    tool = usr / "bin" / "haru"
    assert run([tool, "--version"], cwd="/", env=alone("")).splitlines() == [
        f"haru {version()}", f"module {usr}/lib/haru/modules/haruii.so {version()}"
    ]
    assert "sample rate: 8000 Hz" in run([tool, "info", EXAMPLE], cwd="/", env=alone(""))
    # Debian's python3 looks in /usr/lib/python3/dist-packages.
    check_installation(usr, usr / "lib" / "python3" / "dist-packages")
