"""corvex: the state catalogue and the `corvex` command around the native module
`corvex_core`."""

from .catalogue import (
    CATALOGUE,
    ccz_state,
    h_state,
    haar_random_state,
    named_state,
    norrell_state,
    qutrit_t_state,
    strange_state,
    t_state,
    tensor_power,
)

__all__ = [
    "CATALOGUE",
    "ccz_state",
    "h_state",
    "haar_random_state",
    "named_state",
    "norrell_state",
    "qutrit_t_state",
    "strange_state",
    "t_state",
    "tensor_power",
]
