#include "server/commands.h"

#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/protocol.h"
#include "server/simulation.h"
#include "server/upload.h"

#include "base/product.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

namespace server {

namespace {

// Slots of the word hash in lookupCommand: words are 4 to 15 characters long.
constexpr int commandSlots = 21;

const Command commands[] = {
    {"newXMLSystem2", 0, newXMLSystem2},
    {"getInitialState", 1, getInitialState},
    {"getTransitions", 2, getTransitions},
    {"modelCheck", 3, modelCheck},
    {"setOptions", 4, setOptions},
    {"quit", 5, nullptr},
    {"version", 6, version},
    {"getOptionsInfo", 8, getOptionsInfo},
};

// Weight of the fourth character of a word in the slot hash.
unsigned charWeight(char c)
{
    switch (c) {
    case 'I':
    case 'T':
    case 'e': return 5;
    case 'O':
    case 'X':
    case 's':
    case 't': return 0;
    default: return 21;
    }
}

const char* const outOfMemoryAnswer = "error\n"
                                      "Out of memory. See \n"
                                      "https://kelvor.example/memory-exhaustion\n"
                                      "for more information.\n"
                                      ".\n";

/// Reads one command line: at most 18 characters are stored, the line end is
/// consumed, and the rest of a longer line is skipped so the loop goes on with
/// the next line.
std::string readCommandLine()
{
    std::string line;
    int c;
    while ((c = std::cin.get()) != EOF && c != '\n') {
        if (line.size() < static_cast<size_t>(maxCommandLine)) {
            line += static_cast<char>(c);
        }
    }
    return line;
}

void answerError(std::string_view message)
{
    std::cout << "error\n";
    std::cout.write(message.data(), message.size());
    std::cout << "\n.\n";
}

}  // namespace

const Command* lookupCommand(const char* word, unsigned length)
{
    // A perfect hash over the eight words: length plus the weight of the
    // fourth character names the only slot the word can be in.
    static const std::array<const Command*, commandSlots> slots = [] {
        std::array<const Command*, commandSlots> table{};
        for (const Command& command : commands) {
            table[std::strlen(command.word) + charWeight(command.word[3])] = &command;
        }
        return table;
    }();
    if (length < 4 || length > 15) {
        return nullptr;
    }
    unsigned slot = length + charWeight(word[3]);
    if (slot >= commandSlots || slots[slot] == nullptr) {
        return nullptr;
    }
    const Command* command = slots[slot];
    if (std::strlen(command->word) != length || std::memcmp(command->word, word, length) != 0) {
        return nullptr;
    }
    return command;
}

void version()
{
    answerWithBlock(std::string(base::kProductName) + " version " + base::kProductVersion + ", " +
                    base::kReleaseMonth + " " + base::kReleaseYear + " -- server.");
}

void runHandler(Handler handler)
{
    try {
        handler();
    } catch (const ProtocolError& e) {
        answerError(e.text());
    } catch (const InputError& e) {
        answerError(e.what());
    } catch (const std::bad_alloc&) {
        std::cout << outOfMemoryAnswer;
        std::cout.flush();
        // The cached model checker holds what the failed command made (the
        // states of a search, a half-built pipeline): it goes now, so that
        // the memory returns and the next command starts from a fresh build.
        releaseModelChecker();
    } catch (const std::exception& e) {
        std::cout << "error\nCAUGHT EXCEPTION: " << e.what() << "\n.\n";
        std::cout.flush();
        std::exit(1);
    }
}

int serve()
{
    for (;;) {
        if (std::cin.peek() == EOF) {
            releaseModelChecker();
            return 0;
        }
        std::string line = readCommandLine();
        if (line.empty()) {
            continue;
        }
        const Command* command = lookupCommand(line.c_str(), line.size());
        if (command == nullptr) {
            // The stored line is echoed whole: a NUL byte in it is the
            // client's and does not end the echo.
            answerError(ProtocolError(ProtocolError::verbatim, line + ": Unknown command").text());
        } else if (command->handler == nullptr) {
            releaseModelChecker();
            return 0;
        } else {
            runHandler(command->handler);
        }
        std::cout.flush();
        if (!std::cout) {
            return outputFailedStatus;
        }
    }
}

}  // namespace server
