"""corvex: the state catalogue, descriptions of stabilizer states, the stabilizer
extent and the `corvex` command around the native module `corvex_core`."""

from .extent import ExtentResult, ExtentStep, stabilizer_extent
from .stabilizer import PauliGenerator, StabilizerDescription, describe_stabilizer_state
from .catalogue import (
    CATALOGUE,
    ccz_state,
    h_state,
    haar_random_state,
    named_state,
    norrell_state,
    qudit_t_state,
    qutrit_t_state,
    strange_state,
    t_state,
    tensor_power,
)

__all__ = [
    "CATALOGUE",
    "ExtentResult",
    "ExtentStep",
    "PauliGenerator",
    "StabilizerDescription",
    "ccz_state",
    "describe_stabilizer_state",
    "h_state",
    "haar_random_state",
    "named_state",
    "norrell_state",
    "qudit_t_state",
    "qutrit_t_state",
    "stabilizer_extent",
    "strange_state",
    "t_state",
    "tensor_power",
]
