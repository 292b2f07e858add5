# Programs that run on the build machine during the build (the resource
# embedder): the machine's own compiler, whatever the product targets.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
