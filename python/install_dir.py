"""Prints where, below an installation prefix, this interpreter looks for packages.

`cmake --install` puts the haru package there. For Debian's python3 that is
lib/python3/dist-packages below /usr and lib/python3.X/dist-packages below any other prefix
(such as /usr/local); other interpreters use lib/python3.X/site-packages.
Usage: python3 install_dir.py PREFIX
"""

import sys
import sysconfig

PLACEHOLDER = "/PREFIX"


def install_dir(prefix):
    names = sysconfig.get_scheme_names()
    if prefix.rstrip("/") == "/usr" and "deb_system" in names:
        scheme, base = "deb_system", PLACEHOLDER
    elif "posix_local" in names:
        # Debian's scheme for local installations: {base}/local/lib/python3.X/dist-packages.
        scheme, base = "posix_local", PLACEHOLDER + "/local"
    else:
        scheme, base = "posix_prefix", PLACEHOLDER
    path = sysconfig.get_path(
        "platlib", scheme, vars={"base": PLACEHOLDER, "platbase": PLACEHOLDER}
    )
    return path[len(base) + 1 :]


if __name__ == "__main__":
    print(install_dir(sys.argv[1]))
