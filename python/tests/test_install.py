"""cmake --install puts the module where Debian's python3 finds it: under
the prefix /usr in /usr/lib/python3/dist-packages, under any other in
lib/python3.X/dist-packages; it imports from there and reads a dump."""

import os
import subprocess
import sys

import pytest

from conftest import BUILD, TESTDATA


@pytest.mark.parametrize("prefix, where", [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", "lib/python%d.%d/dist-packages" % sys.version_info[:2]),
])
def test_installed_module_imports(tmp_path, prefix, where):
    env = dict(os.environ, DESTDIR=str(tmp_path))
    env.pop("PYTHONPATH", None)
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", prefix],
                   env=env, check=True, capture_output=True)
    package = tmp_path / prefix.lstrip("/") / where / "conv"
    names = sorted(os.listdir(package))
    assert names[:2] == ["__init__.py", "_conv.%s" % names[1].split(".", 1)[1]]
    assert names[1].endswith(".so") and names[2:] == ["dask.py"]
    # Debian's python3 looks there (with the prefix /usr/local, in the
    # copy's place).
    assert os.path.join(prefix, where) in subprocess.run(
        [sys.executable, "-c", "import sys; print(sys.path)"], env=env,
        capture_output=True, text=True, check=True).stdout
    code = ("import sys; sys.path.insert(0, %r); import conv, conv.dask; "
            "t = conv.read_track(%r); print(conv.__file__, len(t))"
            % (str(package.parent), os.path.join(TESTDATA, "sample.dump")))
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=str(tmp_path),
                         capture_output=True, text=True, check=True).stdout
    assert out == "%s 132\n" % (package / "__init__.py")
