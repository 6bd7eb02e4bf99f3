// The runtime area: the one worker pool and the loops over items built on it,
// progress, interrupts, the log sink, and the probes of the processors and memory a
// search may use.
#pragma once

#include "core/runtime/cpu_count.hpp"
#include "core/runtime/cpu_time.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/log_sink.hpp"
#include "core/runtime/loop_progress.hpp"
#include "core/runtime/loop_settings.hpp"
#include "core/runtime/memory_probe.hpp"
#include "core/runtime/ordered_reduction.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/runtime/parallel_loop.hpp"
#include "core/runtime/parallel_reduce.hpp"
#include "core/runtime/progress_meter.hpp"
#include "core/runtime/sequential_for.hpp"
#include "core/runtime/sequential_reduce.hpp"
#include "core/runtime/worker_pool.hpp"
