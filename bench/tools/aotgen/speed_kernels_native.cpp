// The speed kernels compiled for the host, as the goal names them: -O2
// without vectorisation (set in this folder's CMakeLists.txt).
#include "bench/tools/aotgen/speed_kernels_native.h"

#include "bench/tools/aotgen/speed_kernels.h"

unsigned speed_kernel_native(unsigned kernel, unsigned size, unsigned rounds, void* data) {
    return sk_run(kernel, size, rounds, data);
}
