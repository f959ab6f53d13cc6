// Runs one command handler of the server on a given input, capturing what it
// writes; the current model and the option block are process-wide.
#ifndef KELVOR_TESTS_SERVER_SERVER_COMMANDS_H
#define KELVOR_TESTS_SERVER_SERVER_COMMANDS_H

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "server/check_answer.h"
#include "server/commands.h"
#include "server/options.h"
#include "server/upload.h"

namespace server_test {

struct Answer {
    std::string output;
    std::string unread;
};

// Runs the handler through the failure answers of the command loop.
inline Answer run(server::Handler handler, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    std::streambuf* savedIn = std::cin.rdbuf(in.rdbuf());
    std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
    server::runHandler(handler);
    std::cin.rdbuf(savedIn);
    std::cout.rdbuf(savedOut);
    std::cin.clear();
    std::cout.clear();
    Answer answer;
    answer.output = out.str();
    std::getline(in, answer.unread, '\0');
    return answer;
}

// Uploads an XML model, which must be taken ("ok", no messages, one process
// or more); context is added to a failure's message.
inline void uploadModel(const std::string& xml, const std::string& context = "")
{
    std::string answer = run(server::newXMLSystem2, xml + "\n.\n").output;
    ASSERT_EQ(answer.substr(0, 7), "ok\n.\n1\n") << answer << context;
}

// Sets the options of a block of "name value" lines ending in ".", which must
// be taken.
inline void setOptionBlock(const std::string& block)
{
    ASSERT_EQ(run(server::setOptions, block).output, "ok\n.\n");
}

// The whole answer of a check of the property.
inline std::string checkAnswer(const std::string& property)
{
    return run(server::modelCheck, property + "\n.\n").output;
}

// A small XML model: one process with a clock x, an integer i and an array
// a[2]; location A (invariant x <= 5) has an edge to B (guard x >= 2 and
// a[i] == 0) and one to C (guard x >= 3, invariant of C x <= 1).
inline std::string smallModel()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>int i; int a[2]; clock x;</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
           "<location id=\"b\"><name>B</name></location>"
           "<location id=\"c\"><name>C</name><label kind=\"invariant\">x &lt;= 1</label></location>"
           "<init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">x &gt;= 2 &amp;&amp; a[i] == 0</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"c\"/><label kind=\"guard\">x &gt;= "
           "3</label></transition>"
           "</template><system>system P;</system></nta>\n.\n";
}

}  // namespace server_test

#endif
