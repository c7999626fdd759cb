#pragma once

#include <cstdint>
#include <cstring>

// Rows of lanes to columns, eight by eight: how the control lanes hand a voice its values as one
// contiguous run of floats.
namespace CQ7LaneTranspose
{
typedef float V8 __attribute__ ((vector_size (32)));
typedef std::int32_t I8 __attribute__ ((vector_size (32)));

// The eight columns of an 8 x 8 block of rows: cols[l][j] = rows[j][l].
inline __attribute__ ((always_inline)) void transpose8 (const V8* rows, V8* cols)
{
    V8 a[8], b[8];
    for (int r = 0; r < 8; r += 2)
    {
        a[r] = __builtin_shuffle (rows[r], rows[r + 1], (I8) { 0, 8, 1, 9, 4, 12, 5, 13 });
        a[r + 1] = __builtin_shuffle (rows[r], rows[r + 1], (I8) { 2, 10, 3, 11, 6, 14, 7, 15 });
    }
    for (int q = 0; q < 8; q += 4)
        for (int u = 0; u < 2; ++u)
        {
            b[q + 2 * u] = __builtin_shuffle (a[q + u], a[q + u + 2], (I8) { 0, 1, 8, 9, 4, 5, 12, 13 });
            b[q + 2 * u + 1] = __builtin_shuffle (a[q + u], a[q + u + 2], (I8) { 2, 3, 10, 11, 6, 7, 14, 15 });
        }
    for (int l = 0; l < 4; ++l)
    {
        cols[l] = __builtin_shuffle (b[l], b[l + 4], (I8) { 0, 1, 2, 3, 8, 9, 10, 11 });
        cols[l + 4] = __builtin_shuffle (b[l], b[l + 4], (I8) { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

inline __attribute__ ((always_inline)) V8 load8 (const float* p)
{
    V8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// Sixteen rows of sixteen lanes to the lanes' runs: outs[k][j] = rows[j][k] for j < 16 and
// k < lanes. Each out holds sixteen floats.
inline __attribute__ ((always_inline)) void columns16 (const float (*rows)[16], float* const* outs, int lanes)
{
    for (int o = 0; o < lanes; o += 8)
    {
        const int last = lanes - o;
#pragma GCC unroll 2
        for (int b = 0; b < 16; b += 8)
        {
            V8 in[8], cols[8];
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                in[j] = load8 (rows[b + j] + o);
            transpose8 (in, cols);
#pragma GCC unroll 8
            for (int l = 0; l < 8; ++l)
                if (l < last)
                    std::memcpy (outs[o + l] + b, &cols[l], sizeof (V8));
        }
    }
}
} // namespace CQ7LaneTranspose
