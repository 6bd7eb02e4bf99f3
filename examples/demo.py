"""A short tour of corvex_core on small states."""

import numpy as np

import corvex_core


def main() -> None:
    # Two qutrits in a random normalised state.
    rng = np.random.default_rng(7)
    state = rng.normal(size=9) + 1j * rng.normal(size=9)
    state /= np.linalg.norm(state)

    projected, pauli = corvex_core.apply_random_pauli_string(state, n=2, p=3, seed=11)
    print(f"Random Pauli string on 2 qutrits: {pauli}")
    print("Projected state (not normalised):")
    for index, amplitude in enumerate(projected):
        print(f"  |{index // 3}{index % 3}>  {amplitude.real:+.6f} {amplitude.imag:+.6f}i")


if __name__ == "__main__":
    main()
