#pragma once

// One speed kernel run natively on `data` (SK_DATA_BYTES long).
unsigned speed_kernel_native(unsigned kernel, unsigned size, unsigned rounds, void* data);
