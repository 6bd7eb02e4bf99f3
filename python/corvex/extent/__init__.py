"""The stabilizer extent by column generation with certified bounds: the extent
itself (extent), its pool of columns (column_pool), its restricted cone program
(extent_program) and that program's interior-point method (norm_sum_program).

corvex.extent was a single module, today's corvex.extent.extent, whose names are
offered here too."""

from .extent import ExtentResult, ExtentStep, Pricing, State, stabilizer_extent

__all__ = ["ExtentResult", "ExtentStep", "Pricing", "State", "stabilizer_extent"]
