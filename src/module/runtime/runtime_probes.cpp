// What the module tells its callers about the machine: the processors a search may
// use and the memory still available, so that Python reads the same probes.
#include "core/runtime/cpu_count.hpp"
#include "core/runtime/memory_probe.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

// Binds the core functions directly, without a wrapper, so Python receives their integers
// unchanged. The text is a Python docstring.
void register_runtime_probes(nb::module_& m) {
  // The example tests a lower bound rather than a number, so it holds on machines with differing
  // processor counts.
  m.def("usable_cpu_count", &usable_cpu_count,
        "The processors this process may run on.\n"
        "\n"
        "The CPUs of the process's affinity mask (taskset, a batch scheduler's binding),\n"
        "lowered to a cgroup CPU quota rounded up (a container's or a job's limit). A search\n"
        "given threads=0 runs that many workers.\n"
        "\n"
        "Arguments:\n"
        "    None.\n"
        "\n"
        "Returns:\n"
        "    int: at least 1.\n"
        "\n"
        "Raises:\n"
        "    Nothing.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.usable_cpu_count() >= 1\n"
        "    True");
  // The unknown case is the largest 64-bit value, 18446744073709551615, so a test of the form
  // "need <= available" passes when no limit could be read. Callers must not show it as a real
  // amount of memory.
  m.def("available_memory_bytes", &available_memory_bytes,
        "The bytes this process may still allocate.\n"
        "\n"
        "MemAvailable of /proc/meminfo, lowered to what a cgroup memory limit leaves; the\n"
        "searches check their needs against it before they allocate.\n"
        "\n"
        "Arguments:\n"
        "    None.\n"
        "\n"
        "Returns:\n"
        "    int: the bytes, or 2**64 - 1 when neither source is known.\n"
        "\n"
        "Raises:\n"
        "    Nothing.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.available_memory_bytes() > 0\n"
        "    True");
}

}  // namespace corvex::module
