"""Stabilizer-rank decompositions: the searches (search, rank, and the
symmetry split, symmetry_split), their results
(results), k = 1 and 2 settled without search (small_ranks), decompositions as JSON
files (files, whose fields every reader checks with file_schema), their independent
check (verify) and their exact certificate (exact_verify, on exact_terms and
exact_numbers), and the decompositions shipped
with the package (records, with the files in records/)."""
