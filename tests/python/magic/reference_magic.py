"""Independent NumPy models of the magic measures, from their definitions: explicit
Weyl matrices for the stabilizer Renyi entropies, explicit phase-point operators for
the Wigner function and the mana. Exponential in memory; a few qudits only."""

import functools

import numpy as np


def digits(index, n, p):
    return [(index // p ** (n - 1 - q)) % p for q in range(n)]


def single_qudit_shift_clock(p):
    w = np.exp(2j * np.pi / p)
    shift = np.roll(np.eye(p), 1, axis=0)  # |j> -> |j + 1>
    clock = np.diag([w**j for j in range(p)])
    return shift, clock


def weyl_matrix(a, z, n, p):
    """X^a Z^z as an explicit p^n x p^n matrix: the Kronecker product over the qudits."""
    shift, clock = single_qudit_shift_clock(p)
    factors = [np.linalg.matrix_power(shift, x) @ np.linalg.matrix_power(clock, c)
               for x, c in zip(digits(a, n, p), digits(z, n, p))]
    return functools.reduce(np.kron, factors, np.eye(1))


def weyl_distribution(state, n, p):
    """Xi[a, z] = |<psi|X^a Z^z|psi>|^2 / p^n."""
    psi = state / np.linalg.norm(state)
    size = p**n
    return np.array([[abs(np.vdot(psi, weyl_matrix(a, z, n, p) @ psi)) ** 2 / size for z in range(size)]
                     for a in range(size)])


def stabilizer_renyi(state, n, p, alpha):
    xi = weyl_distribution(state, n, p).ravel()
    if alpha == 1:
        nonzero = xi[xi > 0]
        return -np.sum(nonzero * np.log(nonzero)) - n * np.log(p)
    return np.log(np.sum(xi[xi > 0] ** alpha)) / (1 - alpha) - n * np.log(p)


def linear_stabilizer_entropy(state, n, p):
    return 1 - p**n * np.sum(weyl_distribution(state, n, p) ** 2)


def phase_point_operator(a, b, n, p):
    """A_(a,b) = D A_0 D^dagger with A_0 |y> = |-y> and D = X^a Z^b, explicitly."""
    size = p**n
    parity = np.zeros((size, size))
    for y in range(size):
        minus_y = sum(((-d) % p) * p ** (n - 1 - q) for q, d in enumerate(digits(y, n, p)))
        parity[minus_y, y] = 1
    displacement = weyl_matrix(a, b, n, p)
    return displacement @ parity @ displacement.conj().T


def density_matrix(state_or_matrix):
    rho = np.asarray(state_or_matrix, dtype=complex)
    if rho.ndim == 1:
        rho = rho / np.linalg.norm(rho)
        rho = np.outer(rho, rho.conj())
    return rho


def wigner_function(state_or_matrix, n, p):
    rho = density_matrix(state_or_matrix)
    size = p**n
    values = np.array([[np.trace(phase_point_operator(a, b, n, p) @ rho) / size for b in range(size)]
                       for a in range(size)])
    assert np.allclose(values.imag, 0, atol=1e-12)
    return values.real


def mana(state_or_matrix, n, p):
    return np.log(np.sum(np.abs(wigner_function(state_or_matrix, n, p))))


def random_density_matrix(rng, size, rank):
    vectors = rng.normal(size=(size, rank)) + 1j * rng.normal(size=(size, rank))
    rho = vectors @ vectors.conj().T
    return rho / np.trace(rho).real


def random_clifford_image(state, n, p, rng, gates):
    """`state` moved by `gates` generators of the Clifford group drawn at random."""
    from corvex.base.catalogue import clifford_images
    for _ in range(gates):
        images = list(clifford_images(state, n, p))
        state = images[rng.integers(len(images))]
    return state


def exact_stabilizer_renyi(amplitudes, n, p, alpha, precision=60):
    """M_alpha in mpmath at `precision` digits, each |<psi|X^a Z^z|psi>|^2 summed term
    by term; the Xi below 10^(-precision/2), zeros up to the working precision, are
    left out."""
    import mpmath

    with mpmath.workdps(precision):
        size = p**n
        w = mpmath.exp(2j * mpmath.pi / p)
        psi = [mpmath.mpc(a) for a in amplitudes]
        norm = mpmath.sqrt(mpmath.fsum(abs(a) ** 2 for a in psi))
        psi = [a / norm for a in psi]
        alpha = mpmath.mpf(alpha)
        total = mpmath.mpf(0)
        for a in range(size):
            for z in range(size):
                expectation = mpmath.fsum(
                    mpmath.conj(psi[_shifted(u, a, n, p)]) * psi[u]
                    * w ** sum(x * c for x, c in zip(digits(u, n, p), digits(z, n, p))) for u in range(size))
                xi = abs(expectation) ** 2 / size
                if xi > mpmath.mpf(10) ** (-precision // 2):
                    total += xi * mpmath.log(xi) if alpha == 1 else xi**alpha
        value = -total if alpha == 1 else mpmath.log(total) / (1 - alpha)
        return float(value - n * mpmath.log(p))


def _shifted(u, a, n, p):
    """The index of the point u + a of Z_p^n."""
    return sum(((x + y) % p) * p ** (n - 1 - q) for q, (x, y) in enumerate(zip(digits(u, n, p), digits(a, n, p))))


def stabilizer_nullity(state, n, p, tolerance=1e-9):
    """n - log_p |Stab|, Stab the Weyl operators with |<psi|P|psi>|^2 >= 1 - tolerance."""
    count = int(np.sum(p**n * weyl_distribution(state, n, p) >= 1 - tolerance))
    s = round(np.log(count) / np.log(p))
    assert p**s == count
    return n - s


def min_stabilizer_entropy(state, n, p):
    """-log of the largest |<psi|P|psi>|^2 over the Weyl operators P != identity."""
    values = p**n * weyl_distribution(state, n, p).ravel()
    return -np.log(np.max(values[1:]))


def partial_trace(state, keep, n, p):
    """The reduced density matrix of the qudits `keep`, in that order, entry by entry:
    rho[i, j] = sum over the other qudits' digits r of psi(i, r) conj(psi(j, r))."""
    psi = state / np.linalg.norm(state)
    rest = [q for q in range(n) if q not in keep]
    size = p ** len(keep)
    rho = np.zeros((size, size), dtype=complex)

    def index(kept_digits, rest_digits):
        digits_all = [0] * n
        for q, d in zip(keep, kept_digits):
            digits_all[q] = d
        for q, d in zip(rest, rest_digits):
            digits_all[q] = d
        return sum(d * p ** (n - 1 - q) for q, d in enumerate(digits_all))

    for i in range(size):
        for j in range(size):
            for r in range(p ** len(rest)):
                left = index(digits(i, len(keep), p), digits(r, len(rest), p))
                right = index(digits(j, len(keep), p), digits(r, len(rest), p))
                rho[i, j] += psi[left] * np.conj(psi[right])
    return rho
