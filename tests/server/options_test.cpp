// Option lines and their effect on the option block and on the cached model
// checker: an accepted value that differs drops it, an equal one keeps it.
#include <gtest/gtest.h>

#include <cstring>

#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"

namespace {

using server_test::run;

// Defaults of every setting, a model uploaded and its model checker made.
void freshServer()
{
    // Option settings persist across tests in the process, so each case starts again from the
    // default block.
    server::serverOptions() = ServerOptions();
    // Zone format, normalise and store flag are read through their own accessors rather than block
    // fields, so they are reset by an option command of their own.
    run(server::setOptions, "zoneFormat 1\nnormalise F\nstoreFlag F\n.\n");
    ASSERT_EQ(run(server::newXMLSystem2, server_test::smallModel()).output.substr(0, 7),
              "ok\n.\n1\n");
    // Each case begins with a cached model checker, so hasModelChecker afterwards shows whether
    // the case's lines dropped it.
    server::ensureModelChecker();
}

TEST(Options, LinesChangeTheBlockAndDropTheModelCheckerOnlyWhenTheyChangeIt)
{
    // Each row gives the lines and the expected state afterwards; every unlisted field must keep
    // its default.
    const struct {
        const char* why;
        const char* lines;
        bool kept;  // the cached model checker survives
        int32_t representation, order, trace, reduction;
        uint8_t reuse;
        int32_t zoneFormat;
        bool normalise, storeFlag;
    } cases[] = {
        {"nothing", ".\n", true, 1, 0, 0, 1, 0, 1, false, false},
        {"equal values",
         "order 0\nreduction 1\nrepresentation 1\ntrace 0\nreuse F\nzoneFormat 1\n.\n", true, 1, 0,
         0, 1, 0, 1, false, false},
        {"order 7 is breadth first, the current value", "order 7\norder -1\n.\n", true, 1, 0, 0, 1,
         0, 1, false, false},
        {"order 2", "order 2\n.\n", false, 1, 2, 0, 1, 0, 1, false, false},
        {"trace 2abc", "trace 2abc\n.\n", false, 1, 0, 2, 1, 0, 1, false, false},
        {"reuse True", "reuse True\n.\n", false, 1, 0, 0, 1, 1, 1, false, false},
        {"reuse 1x", "reuse 1x\n.\n", false, 1, 0, 0, 1, 1, 1, false, false},
        {"representation 0", "representation 0\n.\n", false, 0, 0, 0, 1, 0, 1, false, false},
        {"zone format 0", "zoneFormat 0\n.\n", false, 1, 0, 0, 1, 0, 0, false, false},
        {"the two stored flags", "normalise 1\nstoreFlag T\n.\n", false, 1, 0, 0, 1, 0, 1, true,
         true},
        {"an unknown key", "colour blue\nreductio 2\n.\n", true, 1, 0, 0, 1, 0, 1, false, false},
        {"lines before a refusal keep their effect", "reduction 0\nreduction 3\ntrace 1\n.\n",
         false, 1, 0, 0, 0, 0, 1, false, false},
        {"a refused representation", "representation 4\n.\n", true, 1, 0, 0, 1, 0, 1, false, false},
        {"a refused boolean", "reuse yes\n.\n", true, 1, 0, 0, 1, 0, 1, false, false},
    };
    // In the refusal rows, a rejected line stops later lines from taking effect: "reduction 0"
    // applies, "reduction 3" is refused and "trace 1" leaves trace at 0.
    for (const auto& c : cases) {
        freshServer();
        server_test::Answer answer = run(server::setOptions, c.lines);
        // Every block is read through its closing dot, even after a refused line, so nothing is
        // left for the next command.
        EXPECT_EQ(answer.unread, "") << c.why;
        EXPECT_EQ(server::hasModelChecker(), c.kept) << c.why;
        const ServerOptions& block = server::serverOptions();
        EXPECT_EQ(block.representation, c.representation) << c.why;
        EXPECT_EQ(block.order, c.order) << c.why;
        EXPECT_EQ(block.trace, c.trace) << c.why;
        EXPECT_EQ(block.reduction, c.reduction) << c.why;
        EXPECT_EQ(block.reuse, c.reuse) << c.why;
        EXPECT_EQ(server::zoneFormat(), c.zoneFormat) << c.why;
        EXPECT_EQ(server::normaliseSetting(), c.normalise) << c.why;
        EXPECT_EQ(server::storeFlagSetting(), c.storeFlag) << c.why;
        // No case touches the passed-list size (2^27), the silent setting or the normalisation
        // mode, so these must stay at their defaults.
        EXPECT_EQ(block.passedListSize, 134217728) << c.why;
        EXPECT_EQ(block.silentOff, 0) << c.why;
        EXPECT_EQ(block.normalisationMode, 0) << c.why;
    }
    // Restores the defaults, including the three settings outside the block, so later tests do not
    // see a case's leftovers.
    server::serverOptions() = ServerOptions();
    run(server::setOptions, "zoneFormat 1\nnormalise F\nstoreFlag F\n.\n");
}

TEST(Options, KeysAreFoundByTheirSlotAndWholeText)
{
    const struct {
        const char* key;
        // The number is the key's slot in the option table, so the eight keys must map to 0
        // through 7.
        int number;  // -1: not an option
    } cases[] = {
        {"order", 0},       {"reduction", 1}, {"representation", 2},
        {"reuse", 3},       {"trace", 4},     {"normalise", 5},
        {"zoneFormat", 6},  {"storeFlag", 7}, {"Order", -1},
        {"orders", -1},     {"trac", -1},     {"representations", -1},
        {"zoneformat", -1}, {"aaaaa", -1},    {"", -1},
    };
    for (const auto& c : cases) {
        // The length is passed explicitly, and the empty key has length 0; case changes, prefixes,
        // extensions and the empty text must all find nothing.
        const server::OptionKey* key =
            server::lookupOption(c.key, static_cast<unsigned>(std::strlen(c.key)));
        EXPECT_EQ(key == nullptr ? -1 : key->number, c.number) << c.key;
    }
}

TEST(Options, ARefusedUploadKeepsThePreviousModelAndDropsTheModelChecker)
{
    freshServer();
    ZEVO::TimedAutomataSystem* before = server::currentModel();
    // The declaration lacks a terminating semicolon, so the upload is answered "ok" and then an
    // error.
    server_test::Answer answer =
        run(server::newXMLSystem2, "<nta><declaration>int i</declaration></nta>\n.\n");
    EXPECT_EQ(answer.output.substr(0, 9), "ok\nerror\n");
    // A refused upload leaves the earlier model current, at the same address.
    EXPECT_EQ(server::currentModel(), before);
    // The cached model checker is dropped even so, and ensureModelChecker must rebuild it from the
    // kept model.
    EXPECT_FALSE(server::hasModelChecker());
    server::ensureModelChecker();
    EXPECT_TRUE(server::hasModelChecker());
}

}  // namespace
