#include "zones/signature.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <unordered_map>
#include <vector>

#include "base/words.h"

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

void dbmFitSignatureKey(const raw_t* const* zones, uint32_t n, uint32_t dim,
                        DbmSignatureKey* key)
{
    key->count = 0;
    n = std::min<uint32_t>(n, 64);
    if (n < 2) return;
    // Each distinct candidate test, named by the samples it holds for (bit
    // s for sample s), with one (entry, threshold) that makes it. Along an
    // entry the samples sorted by bound give nested sets, one per distinct
    // bound but the largest.
    std::unordered_map<uint64_t, std::pair<uint32_t, raw_t>> candidates;
    // Cuts an entry may give: all for small zones, the balanced ones where
    // many entries vary (the choice below reads every candidate).
    const uint32_t kCuts = std::max<uint32_t>(4, 4096 / (dim * dim));
    std::vector<std::pair<raw_t, uint32_t>> column(n);
    for (uint32_t index = 0; index < dim * dim; ++index) {
        if (index % (dim + 1) == 0) continue;  // the diagonal
        const raw_t first = zones[0][index];
        bool varies = false;
        for (uint32_t s = 1; s < n && !varies; ++s) varies = zones[s][index] != first;
        if (!varies) continue;
        for (uint32_t s = 0; s < n; ++s) column[s] = {zones[s][index], s};
        std::sort(column.begin(), column.end());
        // At most kCuts cuts an entry, the first distinct bounds at or past
        // the kCuts + 1 equal parts of the samples: the balanced cuts
        // separate the most pairs.
        uint64_t holds = 0;
        uint32_t cut = 1;
        for (uint32_t s = 0; s + 1 < n && cut < kCuts + 1; ++s) {
            holds |= uint64_t(1) << column[s].second;
            if (column[s].first == column[s + 1].first || (s + 1) * (kCuts + 1) < cut * n) continue;
            candidates.emplace(holds, std::make_pair(index, column[s].first));
            while (cut < kCuts + 1 && cut * n <= (s + 1) * (kCuts + 1)) ++cut;
        }
    }
    std::vector<std::pair<uint64_t, std::pair<uint32_t, raw_t>>> tests(candidates.begin(),
                                                                       candidates.end());
    // A fixed order, so that the same samples give the same key.
    std::sort(tests.begin(), tests.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    // open[a]: the samples b that no chosen test separates from a (set for
    // a, clear for b).
    std::vector<uint64_t> open(n);
    const uint64_t all = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    auto gainOf = [&](uint64_t holds) {
        uint32_t gain = 0;
        for (uint64_t rest = holds; rest != 0; rest &= rest - 1) {
            gain += base::bitCount(open[__builtin_ctzll(rest)] & ~holds);
        }
        return gain;
    };
    std::vector<bool> taken(tests.size(), false);
    // Two rounds: once every pair that some test separates is separated,
    // the pairs are opened again so that the further tests separate them a
    // second way (zones outside the samples then differ more often).
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds && key->count < DbmSignatureKey::kTests; ++round) {
        for (uint32_t a = 0; a < n; ++a) open[a] = all & ~(uint64_t(1) << a);
        // A gain only falls as tests are taken: the queue holds gains found
        // earlier, and the top one is taken once its fresh gain is still the
        // largest.
        std::vector<std::pair<uint32_t, uint32_t>> queue;
        for (uint32_t c = 0; c < tests.size(); ++c) {
            if (taken[c]) continue;
            const uint32_t gain = gainOf(tests[c].first);
            if (gain != 0) queue.emplace_back(gain, ~c);  // ties: the lower c first
        }
        std::make_heap(queue.begin(), queue.end());
        const uint32_t before = key->count;
        while (!queue.empty() && key->count < DbmSignatureKey::kTests) {
            std::pop_heap(queue.begin(), queue.end());
            const uint32_t c = ~queue.back().second;
            queue.pop_back();
            const uint32_t gain = gainOf(tests[c].first);
            if (gain == 0) continue;
            if (!queue.empty() && gain < queue.front().first) {
                queue.emplace_back(gain, ~c);
                std::push_heap(queue.begin(), queue.end());
                continue;
            }
            const uint64_t holds = tests[c].first;
            for (uint64_t rest = holds; rest != 0; rest &= rest - 1) {
                open[__builtin_ctzll(rest)] &= holds;
            }
            taken[c] = true;
            key->index[key->count] = tests[c].second.first;
            key->threshold[key->count] = tests[c].second.second;
            ++key->count;
        }
        if (key->count == before) break;
    }
}

namespace {

std::size_t findMayRelateScalar(const DbmSignature* signatures, std::size_t end, DbmSignature s)
{
    for (std::size_t k = end; k-- > 0;) {
        if (dbmSignaturesMayRelate(signatures[k], s)) return k;
    }
    return end;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t findMayRelateAvx2(const DbmSignature* signatures,
                                                               std::size_t end, DbmSignature s)
{
    const __m256i mine = _mm256_set1_epi64x(int64_t(s));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t k = end;
    while (k >= 4) {
        const __m256i theirs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signatures + k - 4));
        // (theirs & ~mine) == 0 or (mine & ~theirs) == 0, four at a time.
        const __m256i within = _mm256_cmpeq_epi64(_mm256_andnot_si256(mine, theirs), zero);
        const __m256i holds = _mm256_cmpeq_epi64(_mm256_andnot_si256(theirs, mine), zero);
        const int lanes = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(within, holds)));
        if (lanes != 0) return k - 4 + std::size_t(31 - __builtin_clz(unsigned(lanes)));
        k -= 4;
    }
    const std::size_t found = findMayRelateScalar(signatures, k, s);
    return found == k ? end : found;
}

// Static initialisers may run before the library's own processor check.
bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool kAvx2 = hasAvx2();
#endif

}  // namespace

std::size_t dbmFindMayRelate(const DbmSignature* signatures, std::size_t end, DbmSignature s)
{
#if defined(__x86_64__)
    if (kAvx2) return findMayRelateAvx2(signatures, end, s);
#endif
    return findMayRelateScalar(signatures, end, s);
}
