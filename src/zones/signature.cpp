#include "zones/signature.h"

DbmSignature dbmSignature(const raw_t* dbm, uint32_t dim)
{
    DbmSignature signature = 0;
    uint32_t bit = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t* row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (row[j] <= dbmLeZero) signature |= DbmSignature(1) << bit;
            bit = (bit + 1) & 63;
        }
    }
    // The numbers of the first pass: (dim - 1)^2, below 64 only for dim <= 8.
    const uint32_t first = (dim - 1) * (dim - 1);
    if (first >= 64) return signature;
    uint32_t k = first;
    for (uint32_t index = 0; index < dim * dim && k < 64; ++index) {
        if (index % (dim + 1) == 0) continue;  // the diagonal
        if (dbm[index] <= dbmLtZero) signature |= DbmSignature(1) << k;
        ++k;
    }
    return signature;
}
