// The processor time of the calling thread, which measures a piece of work whatever
// else the machine runs.
#pragma once

namespace corvex {

/// Seconds of processor time the calling thread has used. Throws nothing.
double thread_cpu_seconds();

}  // namespace corvex
