"""pip install ./python into a fresh virtual environment, as the README
shows it, with the package then run by that environment's interpreter.

No package index is reachable here, so pip builds without isolation, from
the setuptools and wheel that the environment sees; the isolated build
(pip's default) fetches the two that pyproject.toml names."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

TEXT = b"installed and running, " * 300


def quiet_env():
    # No index: pip must not wait on the network.  The sanitized pass's
    # preloads belong to the tests' interpreter, not to a build.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONPATH")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", TAVO_SOURCE_DIR=str(ROOT))
    return env


def package_copy(tmp_path):
    """The package folder copied out of the tree, so that the build leaves
    nothing in it; TAVO_SOURCE_DIR names the library's sources."""
    target = tmp_path / "python"
    shutil.copytree(ROOT / "python", target,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    return target


def make_venv(tmp_path, *options):
    venv = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", *options, str(venv)], capture_output=True,
                          env=quiet_env())
    if made.returncode != 0:
        pytest.skip(f"no virtual environment from {sys.executable}: {made.stderr.decode()[-200:]}")
    return venv / "bin" / "python"


def can_import(python, *modules):
    # One process each: pip imported before setuptools upsets its distutils.
    return all(subprocess.run([str(python), "-c", "import " + module], capture_output=True,
                              env=quiet_env()).returncode == 0 for module in modules)


def test_build_requirements_are_declared():
    # What the isolated build installs; setuptools before 70.1 needs wheel.
    tomllib = pytest.importorskip("tomllib")
    with open(ROOT / "python" / "pyproject.toml", "rb") as f:
        requires = tomllib.load(f)["build-system"]["requires"]
    assert {r.split(">")[0].split("=")[0] for r in requires} >= {"setuptools", "wheel"}


def test_install_into_a_venv_that_sees_the_system_packages(tmp_path):
    python = make_venv(tmp_path, "--system-site-packages", "--without-pip")
    if not can_import(python, "pip", "setuptools", "wheel"):
        pytest.skip(f"{sys.executable} has no pip, setuptools and wheel to build with")
    source = package_copy(tmp_path)
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                           str(source)], capture_output=True, env=quiet_env(), cwd=tmp_path)
    assert done.returncode == 0, done.stdout.decode()[-3000:] + done.stderr.decode()[-3000:]
    # Run from elsewhere: the installed package, not a folder beside it.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    where = subprocess.run([str(python), "-c", "import tavocompress; print(tavocompress.__file__)"],
                           capture_output=True, env=quiet_env(), cwd=elsewhere, check=True)
    assert pathlib.Path(where.stdout.decode().strip()).is_relative_to(tmp_path / "venv")
    packed = subprocess.run([str(python), "-m", "tavocompress"], input=TEXT, capture_output=True,
                            env=quiet_env(), cwd=elsewhere, check=True).stdout
    back = subprocess.run([str(python), "-m", "tavocompress", "-d"], input=packed, capture_output=True,
                          env=quiet_env(), cwd=elsewhere, check=True).stdout
    assert back == TEXT


def test_build_without_wheel_says_what_it_needs(tmp_path):
    python = make_venv(tmp_path)
    if can_import(python, "wheel") or can_import(python, "setuptools.command.bdist_wheel"):
        pytest.skip("this environment's setuptools builds wheels by itself")
    if not can_import(python, "setuptools"):
        pytest.skip("no setuptools in a fresh environment of this interpreter")
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                           str(package_copy(tmp_path))], capture_output=True, env=quiet_env(),
                          cwd=tmp_path)
    assert done.returncode != 0
    output = done.stdout + done.stderr
    assert b"needs the package 'wheel'" in output and b"python3-wheel" in output
