"""The old path of the decompositions shipped with the package, kept for now: its names
now live in corvex.decomposition.records, and are re-exported here. Patch a name
where it lives, not here."""

from .decomposition.records import PUBLISHED, TABLE_END, TABLE_START, known_decompositions, records_table

__all__ = ["PUBLISHED", "TABLE_END", "TABLE_START", "known_decompositions", "records_table"]
