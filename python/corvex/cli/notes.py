"""The explanatory notes of the `corvex` command's help: what extent_lb bounds, and
what an exhaustive search costs."""

EXTENT_NOTE = (
    "extent_lb is ceil(1/F_max), the value the module returns. The bound that holds "
    "for the stabilizer extent xi is xi >= 1/F_max, not its ceiling, since the extent "
    "need not be an integer: for the qubit T state xi = 4 - 2 sqrt 2 = 1.17 while "
    "ceil(1/F_max) = 2. corvex prints 1/F_max beside extent_lb."
)

COST_NOTE = (
    "The work is counted in parameterisations of the straightforward enumeration "
    "(7560 for 3 qubits, 575504 for 4; 41580 for 3 qutrits), a number that grows like "
    "p^(n^2/2); a stabilizer state has many of them, and the distinct stabilizer states number "
    "p^n prod_{k=1..n} (p^k + 1) (1080 for 3 qubits, 30240 for 3 qutrits), both reported. "
    "The search itself visits each distinct stabilizer state once and skips those "
    "that cannot beat the best found: on two cores 7 qubits take about 0.1 s, 8 qubits about "
    "5 s, 5 qutrits about 0.15 s, and each further qudit multiplies the time by roughly 2 p^n. "
    "Finding the closest state takes a second search of about the same length."
)
