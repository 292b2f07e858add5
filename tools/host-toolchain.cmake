# Programs that run on the build machine (the build's tools, the native
# benchmarks): the machine's own compiler, whatever the product targets.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
