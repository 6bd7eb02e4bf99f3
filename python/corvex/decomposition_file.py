"""The old path of the decomposition files, kept for now: its names now live in
corvex.decomposition.files and corvex.decomposition.results, and are re-exported
here. Patch a name where it lives, not here."""

from .decomposition.files import (FORMAT, KIND, decomposition_document, read_document, rebuild_term, target_sha256,
                                  term_generators, write_document)
from .decomposition.results import load_decomposition

__all__ = ["FORMAT", "KIND", "decomposition_document", "read_document", "rebuild_term", "target_sha256",
           "term_generators", "write_document", "load_decomposition"]
