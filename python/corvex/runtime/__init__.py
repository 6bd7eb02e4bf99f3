"""What the searches run with, whatever they compute: the progress callbacks' rate
limit and the command's progress bar (progress_limit, progress_bar), and the memory
check that refuses work before anything is allocated (memory)."""
