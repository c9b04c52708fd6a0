"""`cmake --install` gives a package that imports and finds its default potential on its own."""
import os
import subprocess
import sys

from conftest import BUILD, CORPUS


def test_installed_package_scores(tmp_path):
    cmake = os.environ.get("PAIRPOT_CMAKE", "cmake")
    subprocess.run([cmake, "--install", str(BUILD), "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    [package] = list(tmp_path.glob("lib/python3*/*-packages/pairpot"))
    environment = dict(os.environ, PYTHONPATH=str(package.parent))
    script = ("import pairpot, sys; print(pairpot.__file__); "
              "print(pairpot.Potential.default().score(sys.argv[1]).energy)")
    out = subprocess.run([sys.executable, "-c", script, str(CORPUS / "1ubq.pdb.gz")], check=True,
                         capture_output=True, text=True, env=environment, cwd=tmp_path).stdout
    where, energy = out.split()
    assert where.startswith(str(package))
    assert float(energy) == __import__("pairpot").Potential.default().score(
        CORPUS / "1ubq.pdb.gz").energy
