// The runtime area: the one worker pool, progress, interrupts, and the probes of
// the processors and memory a search may use.
#pragma once

#include "core/runtime/cpu_count.hpp"
#include "core/runtime/cpu_time.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/memory_probe.hpp"
#include "core/runtime/progress_meter.hpp"
#include "core/runtime/worker_pool.hpp"
