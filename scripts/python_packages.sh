# Sourced by scripts/install.sh and scripts/refresh_constraints.sh: the Python packages
# the project installs, with the ranges it admits (the project's own in pyproject.toml).
# The build tools, installed first: the module is built with them, without isolation.
build_tools=(cmake ninja 'nanobind>=3,<4' 'scikit-build-core>=0.10')
# The project with every optional group: the tests cover the extent (clarabel, scipy),
# the cluster runs (dask, distributed), the plots (matplotlib), the progress bar (tqdm),
# the pages under docs/ (mkdocs), the circuit conversions (qiskit, cirq, stim), the
# tutorial notebook (nbclient) and the verifier of decompositions (mpmath) as well.
project_with_extras=".[test,extent,distributed,plots,progress,docs,qiskit,cirq,stim,notebook,verify]"
# The versions the tests ran with, every package of the install pinned.
constraints=constraints.txt
