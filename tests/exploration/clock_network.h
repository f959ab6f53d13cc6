// The fixture of the tests of the extrapolation and search stages: it
// registers clocks and empties the process-wide tables around each test; the
// networks come from generated_models.h. Also a point-in-zone test.
#ifndef KELVOR_TESTS_EXPLORATION_CLOCK_NETWORK_H
#define KELVOR_TESTS_EXPLORATION_CLOCK_NETWORK_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated_models.h"
#include "states/network_fixture.h"
#include "zones/dbm.h"

namespace clock_network {

// Registers the reference clock and n further clocks x1 .. xn.
class ClockNetworkTest : public network_test::NetworkTest {
protected:
    void registerClocks(int n)
    {
        ClockInfo::add("t(0)");
        for (int k = 1; k <= n; ++k) ClockInfo::add("x" + std::to_string(k));
    }
};

// Whether a valuation (doubled, so half units are integers; entry 0 is 0)
// lies in a closed zone.
inline bool contains(const raw_t* zone, uint32_t dim, const std::vector<int32_t>& doubled)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t bound = zone[i * dim + j];
            if (bound == dbmInfinity) continue;
            const int64_t difference = int64_t(doubled[i]) - doubled[j];
            const int64_t limit = 2 * int64_t(dbmRawConstant(bound));
            if (dbmRawIsStrict(bound) ? difference >= limit : difference > limit) return false;
        }
    }
    return true;
}

}  // namespace clock_network

#endif
