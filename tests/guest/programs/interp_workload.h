/* The interpreter's C workload: pure functions that the guest program runs
   and that the host tests run natively to get the expected values. Valid C
   and C++; no library calls, no 64-bit division. */
#ifndef VOSK_INTERP_WORKLOAD_H
#define VOSK_INTERP_WORKLOAD_H

/* Parameter block (filled by the host) and result mailbox of the program. */
#define WL_PARAMS 0x08B00000u
#define WL_RESULTS 0x08A00000u
#define WL_BUFFER 0x09000000u
#define WL_RESULT_COUNT 12

enum { WL_PARAM_CRC_BYTES, WL_PARAM_MATRIX_ROUNDS, WL_PARAM_FIB };

static inline unsigned wl_next(unsigned* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

static inline void wl_fill(unsigned char* buffer, unsigned length, unsigned seed) {
    unsigned state = seed;
    for (unsigned i = 0; i < length; ++i) buffer[i] = (unsigned char)(wl_next(&state) >> 24);
}

static inline void wl_crc_table(unsigned* table) {
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
}

static inline unsigned wl_crc32(const unsigned char* p, unsigned length, const unsigned* table) {
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

static inline int wl_fib(int n) { return n < 2 ? n : wl_fib(n - 1) + wl_fib(n - 2); }

#define WL_N 8

/* rounds products of two 8x8 float matrices, each fed back into the next;
   returns the bits of the trace and of one element. */
static inline unsigned wl_matrix(unsigned rounds, unsigned* element_bits) {
    float a[WL_N * WL_N], b[WL_N * WL_N], c[WL_N * WL_N];
    for (int i = 0; i < WL_N * WL_N; ++i) {
        a[i] = (float)((i * 7) % 11 - 5) * 0.125f;
        b[i] = (float)((i * 5) % 13 - 6) * 0.0625f;
    }
    for (unsigned r = 0; r < rounds; ++r) {
        for (int i = 0; i < WL_N; ++i)
            for (int j = 0; j < WL_N; ++j) {
                float sum = 0.0f;
                for (int k = 0; k < WL_N; ++k) sum += a[i * WL_N + k] * b[k * WL_N + j];
                c[i * WL_N + j] = sum;
            }
        for (int i = 0; i < WL_N * WL_N; ++i) a[i] = c[i] * 0.5f + (float)(i % 3);
    }
    float trace = 0.0f;
    for (int i = 0; i < WL_N; ++i) trace += a[i * WL_N + i];
    union { float f; unsigned u; } t, e;
    t.f = trace;
    e.f = a[3 * WL_N + 5];
    *element_bits = e.u;
    return t.u;
}

/* Insertion sort of pseudo-random signed values; returns a position-weighted sum. */
static inline unsigned wl_sort(unsigned seed) {
    int v[64];
    unsigned state = seed;
    for (int i = 0; i < 64; ++i) v[i] = (int)wl_next(&state) >> 8;
    for (int i = 1; i < 64; ++i) {
        int x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
    unsigned sum = 0;
    for (int i = 0; i < 64; ++i) sum = sum * 31u + (unsigned)v[i];
    return sum;
}

/* Dense enough for a jump table. */
static inline int wl_switch(int x) {
    switch (x) {
    case 0: return 17;
    case 1: return -4;
    case 2: return x * 9;
    case 3: return 1000;
    case 4: return x << 3;
    case 5: return 55;
    case 6: return -77;
    case 7: return x ^ 0x5A;
    case 8: return 3;
    case 9: return x * x;
    default: return -1;
    }
}

static inline int wl_divisions(unsigned seed) {
    int total = 0;
    unsigned state = seed;
    for (int i = 0; i < 50; ++i) {
        int a = (int)wl_next(&state);
        int b = (int)(wl_next(&state) >> 20) - 2048;
        if (b == 0) b = 7;
        total += a / b + a % b;
        total ^= (int)((unsigned)a / (unsigned)(b | 1) % 1000u);
    }
    return total;
}

/* Misaligned fields make the compiler use the unaligned word pairs. */
struct __attribute__((packed)) wl_packed {
    unsigned char tag;
    unsigned value;
    unsigned short half;
    unsigned other;
};

static inline unsigned wl_unaligned(unsigned seed) {
    struct wl_packed items[9];
    unsigned state = seed;
    for (int i = 0; i < 9; ++i) {
        items[i].tag = (unsigned char)i;
        items[i].value = wl_next(&state);
        items[i].half = (unsigned short)wl_next(&state);
        items[i].other = wl_next(&state);
    }
    unsigned sum = 0;
    for (int i = 0; i < 9; ++i) sum += (items[i].value ^ items[i].other) + items[i].half + items[i].tag;
    return sum;
}

#endif
