"""Shared paths and runners: the package under test comes from the build directory, the files
and executables it is compared with from the source and build trees CTest names."""
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("PAIRPOT_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
BUILD = pathlib.Path(os.environ.get("PAIRPOT_BUILD_DIR", SOURCE / "build")).resolve()
CORPUS = SOURCE / "data" / "corpus"
FIXTURES = SOURCE / "tests" / "data"
POTENTIALS = {path.stem: path for path in sorted((SOURCE / "potentials").glob("*.pot"))}


def run(*args):
    """Runs an executable of the build, returning its standard output; fails on a non-zero status."""
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


@pytest.fixture(scope="session")
def main_simple_energy():
    return lambda structure, potential: run(BUILD / "main_simple_energy", structure, potential)


@pytest.fixture(scope="session")
def cli():
    return lambda *args: run(BUILD / "pairpot", *args)
