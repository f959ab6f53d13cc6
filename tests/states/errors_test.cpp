/*
 * Checks the engine's error classes: the message each one gives through what(), which standard
 * family catches it, the span that the located errors return, and that all of them derive from
 * std::exception. The message and family of each class go into one table of cases, and a single
 * loop compares them, with SCOPED_TRACE naming the case that fails.
 */
#include <gtest/gtest.h>

#include <boost/format.hpp>

#include "states/errors.h"

namespace {

// Which standard handler catches an exception: 'r' for std::runtime_error,
// 'l' for std::logic_error; every class must also be a std::exception.
template <typename E>
char caughtAs(const E& error)
{
    try {
        // Throwing the parameter throws an object of the static type E, so the handlers below
        // match on that class's own bases. runtime_error is tried first, and '?' means neither
        // family caught it.
        throw error;
    } catch (const std::runtime_error&) {
        return 'r';
    } catch (const std::logic_error&) {
        return 'l';
    } catch (...) {
        return '?';
    }
}

TEST(EngineErrors, MessagesAndFamilies)
{
    struct Case {
        const char* name;
        std::string message;
        char family;
        const char* expectedMessage;
        char expectedFamily;
    };
    // In the format case, boost::format fills %1% and %2% in order, so 42 and "expr" appear in the
    // message exactly as given.
    const Case cases[] = {
        {"Bug", Bug("Unsupported operation").what(), caughtAs(Bug("x")), "Unsupported operation",
         'l'},
        {"Bug from format", Bug(boost::format("Unknown kind %1% of %2%") % 42 % "expr").what(),
         caughtAs(Bug(boost::format("%1%") % 1)), "Unknown kind 42 of expr", 'l'},
        {"RuntimeError", RuntimeError("Cannot handle it").what(), caughtAs(RuntimeError("x")),
         "Cannot handle it", 'r'},
        {"CannotEvaluateExpression", CannotEvaluateExpression("Division by zero", 3, 9).what(),
         caughtAs(CannotEvaluateExpression("x", 0, 0)), "Division by zero", 'r'},
        {"CompileError", CompileError("Bad construct", -1, 4).what(),
         caughtAs(CompileError("x", 0, 0)), "Bad construct", 'r'},
        {"InitialStateUndefinedException", InitialStateUndefinedException().what(),
         caughtAs(InitialStateUndefinedException()), "The initial state is undefined", 'r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message, c.expectedMessage);
        EXPECT_EQ(c.family, c.expectedFamily);
    }
}

TEST(EngineErrors, SpansKeepStartThenEnd)
{
    // The spans include an end below the start and the largest int32_t, so the test shows that
    // both numbers come back unchanged and in the order start, end.
    const std::pair<int32_t, int32_t> spans[] = {{0, -1}, {17, 42}, {-5, 2147483647}};
    for (const auto& span : spans) {
        SCOPED_TRACE(span.first);
        EXPECT_EQ(CannotEvaluateExpression("m", span.first, span.second).getSpan(), span);
        EXPECT_EQ(CompileError("m", span.first, span.second).getSpan(), span);
    }
}

TEST(EngineErrors, AllAreStandardExceptions)
{
    int caught = 0;
    // The lambda counts a throw only when it is caught as std::exception; any other exception
    // would leave the test, so caught reaching 5 means all five classes qualify.
    auto count = [&caught](auto thrower) {
        try {
            thrower();
        } catch (const std::exception&) {
            ++caught;
        }
    };
    count([] { throw Bug("b"); });
    count([] { throw RuntimeError("r"); });
    count([] { throw CannotEvaluateExpression("c", 1, 2); });
    count([] { throw CompileError("c", 1, 2); });
    count([] { throw InitialStateUndefinedException(); });
    EXPECT_EQ(caught, 5);
}

}  // namespace
