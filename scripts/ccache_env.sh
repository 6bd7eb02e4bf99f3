# Sourced by the build scripts: compile through ccache, keyed on paths relative to the
# project, so that a build in another clone of it (or a second install) reuses what an
# earlier one compiled.
export CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
