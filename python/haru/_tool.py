"""The `haru` command of a pip-installed package: the haru tool that the wheel holds in
haru/bin, beside its libraries in haru/lib."""

import os
import sys


def main():
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "haru")
    if not os.access(tool, os.X_OK):
        sys.exit(f"haru: {tool} is missing; this installation of the package holds no tool.")
    os.execv(tool, ["haru", *sys.argv[1:]])
