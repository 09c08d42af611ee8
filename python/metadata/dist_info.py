"""Writes the distribution's metadata for the package as CMake builds and installs it, from
pyproject.toml, the one place that declares it (pip and python3 -m build read it too):
METADATA (name, version, summary, dependencies and extras), entry_points.txt (the xarray
engine; console scripts are left to installers, which make their launchers) and top_level.txt.

Usage: python3 dist_info.py PYPROJECT VERSION DIRECTORY
"""

import sys
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python before 3.11
    import tomli as tomllib


def metadata(project, version):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r} ; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def entry_points(project):
    text = ""
    for group, entries in project.get("entry-points", {}).items():
        text += f"[{group}]\n" + "".join(f"{name} = {value}\n" for name, value in entries.items())
    return text


def main(pyproject, version, directory):
    project = tomllib.loads(Path(pyproject).read_text())["project"]
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for name, text in (
        ("METADATA", metadata(project, version)),
        ("entry_points.txt", entry_points(project)),
        ("top_level.txt", "haru\n"),
    ):
        (directory / name).write_text(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
