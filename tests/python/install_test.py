"""The Python package as a user installs it: pip from the source folder,
with no index and no build isolation (setuptools from the system), into a
folder of its own, carrying the built libraries; then the package's tests
against what pip installed, with no environment variable naming a library.

    install_test.py KIVXML_LIBRARY KIVXML_FAULT_LIBRARY
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def main(library, fault_library):
    with tempfile.TemporaryDirectory() as work:
        # A copy, so that the build leaves nothing in the source tree.
        source = os.path.join(work, "source")
        shutil.copytree(os.path.join(ROOT, "python"), source)
        for path, name in ((library, "libkivXML.so.1"),
                           (fault_library, "libkivXMLfault.so.1")):
            shutil.copy(os.path.realpath(path),
                        os.path.join(source, "kivxml", name))
        target = os.path.join(work, "site")
        subprocess.run(
            [sys.executable, "-m", "pip", "install", "--quiet", "--no-index",
             "--no-deps", "--no-build-isolation", "--no-cache-dir",
             "--disable-pip-version-check", "--target", target, source],
            check=True)
        for name in ("libkivXML.so.1", "libkivXMLfault.so.1"):
            if not os.path.exists(os.path.join(target, "kivxml", name)):
                sys.exit(f"the installed package does not carry {name}")
        env = {k: v for k, v in os.environ.items()
               if k not in ("KIVXML_LIBRARY", "KIVXML_FAULT_LIBRARY",
                            "PYTHONPATH")}
        env["KIVXML_TEST_INSTALLED"] = target
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        return subprocess.run(
            [sys.executable, os.path.join(HERE, "test_kivxml.py")],
            env=env).returncode


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
