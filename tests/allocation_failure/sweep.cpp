// The allocation-failure sweep: short client sessions played against the
// command loop with the Nth allocation failing, for every N (or every Kth).
//
// Each run is a child process forked from a parent that has touched none of
// the server's state, so every run starts from a fresh session and a crash, a
// sanitizer report or a leak belongs to its own N. A child plays the session
// twice: the first time with allocation N failing, the second time with no
// failure. The parent accepts the run when
//   - the command during which allocation N failed answered "Out of memory",
//     or answered exactly what a session without the failure answers (the
//     failure was recovered);
//   - every later command of the first pass answered exactly what a fresh
//     session answers to the same commands without the failed one (a failure
//     that was answered changed nothing), or without any failure (it was
//     recovered);
//   - the second pass answered exactly as a fresh session;
//   - the child ended with status 0 and wrote no report of a fault to
//     standard error (a sanitizer's, a leak, a warning of the server).
//
// Usage: allocation_failure_sweep [--session NAME]... [--stride K] [--jobs J]
//                                 [--at N] [--stack] [--list]
//   --stride K  fail allocations K, 2K, 3K, ... and the last one (default 1:
//               every allocation)
//   --at N      fail only allocation N (with --stack: print where it was made)
//   --jobs J    run J children at a time
// The exit status is 0 when every run was accepted. The program runs with
// address randomisation off, so that N names the same allocation in every run
// (the sessions seed no random numbers, and the allocation count depends on
// nothing else that changes from run to run).
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "../support/descriptor_buffer.h"
#include "server/commands.h"
#include "server/current_model.h"

#if defined(__SANITIZE_ADDRESS__)
// libxml2 (2.9) leaks the input stream it made for a new reader when it then
// fails to copy the stream's name (xmlCreatePushParserCtxt): a leak on the
// library's own failure path, which the server cannot free. The library is
// built without frame pointers, so the report's stack ends at the stream's
// maker, which is what is named here; a reader the server failed to free
// would still be reported by its own allocation.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:xmlNewInputStream\n";
}
#endif

namespace {

// ---------------------------------------------------------------- sessions

const char* const resetOptions =
    "setOptions\norder 0\nreduction 1\nrepresentation 0\ntrace 0\nreuse 1\n.\n";

// Two processes: P counts to 2 on edges guarded by its clock and sends on c;
// Q receives and takes a committed step. Reachable: P.B with n == 2 and Q.D.
std::string model()
{
    return "newXMLSystem2\n"
           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>chan c; int n; clock x, y;</declaration>"
           "<template><name>P</name>"
           "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 3</label></location>"
           "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">x &gt;= 1 &amp;&amp; n &lt; 2</label>"
           "<label kind=\"synchronisation\">c!</label>"
           "<label kind=\"assignment\">n++, x = 0</label></transition>"
           "<transition><source ref=\"b\"/><target ref=\"a\"/>"
           "<label kind=\"guard\">x &gt; 2</label><label kind=\"assignment\">x = 0</label>"
           "</transition></template>"
           "<template><name>Q</name>"
           "<location id=\"c\"><name>C</name></location>"
           "<location id=\"m\"><name>M</name><committed/></location>"
           "<location id=\"d\"><name>D</name><label kind=\"invariant\">y &lt;= 5</label></location>"
           "<init ref=\"c\"/>"
           "<transition><source ref=\"c\"/><target ref=\"m\"/>"
           "<label kind=\"synchronisation\">c?</label><label kind=\"assignment\">y = 0</label>"
           "</transition>"
           "<transition><source ref=\"m\"/><target ref=\"d\"/></transition>"
           "<transition><source ref=\"d\"/><target ref=\"c\"/>"
           "<label kind=\"guard\">y &gt;= 4</label></transition></template>"
           "<system>system P, Q;</system></nta>\n.\n";
}

// The same kind of model with parts of its document brought by entities: the
// declarations as text, an invariant label as an element, a location's id
// (and the initial location's reference to it) in attributes, a guard as
// text inside a label.
std::string modelThroughEntities()
{
    return "newXMLSystem2\n"
           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE nta [<!ENTITY decl \"chan c; int n; clock x;\">"
           "<!ENTITY inv '<label kind=\"invariant\">x &lt;= 3</label>'>"
           "<!ENTITY src \"a\"><!ENTITY grd \"x &gt;= 1\">]>\n"
           "<nta><declaration>&decl;</declaration><template><name>P</name>"
           "<location id=\"&src;\"><name>A</name>&inv;</location>"
           "<location id=\"b\"><name>B</name></location><init ref=\"&src;\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">&grd; &amp;&amp; n &lt; 2</label>"
           "<label kind=\"assignment\">n++</label></transition></template>"
           "<system>system P;</system></nta>\n.\n";
}

// 32 clocks, each process guarding on a few of them and bounding one by an
// invariant, so that the deadlocked parts of a state are diagrams over
// many clocks: the box state sent to getTransitions bounds every clock
// from both sides (clock i between i mod 4 and i mod 5 + 3).
std::string thirtyTwoClocks()
{
    std::string clocks;
    for (int i = 0; i < 32; ++i) clocks += (i == 0 ? "x" : ", x") + std::to_string(i);
    return "newXMLSystem2\n"
           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>clock " + clocks + ";</declaration>"
           "<template><name>P</name>"
           "<location id=\"a\"><name>A</name><label kind=\"invariant\">x0 &lt;= 8</label></location>"
           "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">x1 &gt;= 3 &amp;&amp; x2 &lt;= 5</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">x30 &gt; 4 &amp;&amp; x31 &lt; 6</label>"
           "<label kind=\"assignment\">x31 = 0</label></transition></template>"
           "<template><name>Q</name>"
           "<location id=\"c\"><name>C</name><label kind=\"invariant\">x16 &lt;= 4</label></location>"
           "<location id=\"d\"><name>D</name></location><init ref=\"c\"/>"
           "<transition><source ref=\"c\"/><target ref=\"d\"/>"
           "<label kind=\"guard\">x16 &gt;= 2 &amp;&amp; x17 &lt; 3</label></transition>"
           "<transition><source ref=\"c\"/><target ref=\"c\"/>"
           "<label kind=\"guard\">x8 &gt; 1 &amp;&amp; x9 &lt;= 7</label>"
           "<label kind=\"assignment\">x16 = 0</label></transition></template>"
           "<system>system P, Q;</system></nta>\n.\n";
}

std::string boxStateTransitions()
{
    std::string text = "getTransitions\n0\n0\n.\n";
    for (int i = 1; i <= 32; ++i) {
        text += std::to_string(i) + "\n0\n" + std::to_string(2 * (i % 5 + 3)) + "\n.\n";
        text += "0\n" + std::to_string(i) + "\n" + std::to_string(-2 * (i % 4)) + "\n.\n";
    }
    return text + ".\n.\n";
}

// P counts i from 0 to 6 in A; at i == 4 it may write a[i] of int a[3] (an
// index out of range) on the way to B, or go to D. A check that meets the
// write is refused, and under reuse the checks after it search afresh.
std::string indexOutOfRange()
{
    return "newXMLSystem2\n"
           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<nta><declaration>int a[3]; int i; clock x;</declaration>"
           "<template><name>T</name>"
           "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 2</label></location>"
           "<location id=\"b\"><name>B</name></location>"
           "<location id=\"d\"><name>D</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/>"
           "<label kind=\"guard\">x &gt;= 1 &amp;&amp; i &lt; 6</label>"
           "<label kind=\"assignment\">i = i + 1, x = 0</label></transition>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>"
           "<label kind=\"guard\">i == 4</label><label kind=\"assignment\">a[i] = 1</label>"
           "</transition>"
           "<transition><source ref=\"a\"/><target ref=\"d\"/>"
           "<label kind=\"guard\">i == 4</label></transition></template>"
           "<instantiation>P = T();</instantiation><system>system P;</system></nta>\n.\n";
}

std::string check(const std::string& property) { return "modelCheck\n" + property + "\n.\n"; }

std::string options(const std::string& lines) { return "setOptions\n" + lines + ".\n"; }

struct Session {
    std::string name;
    std::vector<std::string> commands;  // each: the command line and its block
};

std::vector<Session> sessions()
{
    std::vector<Session> all;
    all.push_back({"upload", {resetOptions, model(), "getInitialState\n"}});
    for (int representation = 0; representation <= 3; ++representation) {
        const std::string r = std::to_string(representation);
        all.push_back({"check-representation-" + r,
                       {resetOptions, model(), options("representation " + r + "\n"),
                        check("E<> P.B && n == 2 && Q.D"), check("A[] n <= 2"),
                        options("trace 1\n"), check("E<> P.B && n == 2 && Q.D")}});
    }
    all.push_back({"transitions",
                   {resetOptions, model(), "getTransitions\n0\n0\n.\n.\n0\n.\n",
                    "getTransitions\n1\n0\n.\n1\n0\n-2\n.\n.\n1\n.\n"}});
    all.push_back({"liveness",
                   {resetOptions, model(), check("P.A --> P.B"), check("A<> Q.M"),
                    check("E[] P.A")}});
    all.push_back({"failed-check-reuse",
                   {resetOptions, indexOutOfRange(), check("E<> i == 6"), check("E<> P.D"),
                    options("trace 1\n"), check("E<> i == 3"), check("A[] not P.D")}});
    all.push_back({"entities",
                   {resetOptions, modelThroughEntities(), "getInitialState\n",
                    check("E<> P.B && n == 1")}});
    all.push_back({"thirty-two-clocks",
                   {resetOptions, thirtyTwoClocks(), boxStateTransitions(),
                    check("E<> deadlock")}});
    // Short answers made whole before they are written, and client texts
    // refused after they were read: a state sent beyond its invariant (x
    // unbounded in A, restricted to x <= 3), a state line too long, a
    // property with a NUL byte.
    all.push_back({"answers-and-refusals",
                   {"version\n", "getOptionsInfo\n", resetOptions, model(),
                    "getTransitions\n0\n0\n.\n.\n0\n.\n",
                    "getTransitions\n0\n0\n.\n.\n" + std::string(120, '0') + "1\n.\n",
                    check(std::string("E<> P.B\0 and n == 1", 20)), "version\n"}});
    return all;
}

// ---------------------------------------------------------------- the child

// Marks that close each command's answer in the child's output: the mark,
// "F" when the failing allocation was made during the command, "-" when not.
constexpr char answerEnd = '\x1e';
constexpr char countMark = '\x1f';

// Plays the session's commands through the command loop's handler runner,
// as the loop does: the command line, then the handler on the rest.
void play(const std::vector<std::string>& commands, std::istream& input)
{
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const bool failedBefore = allocation_failure::failed();
        char line[64];
        input.getline(line, sizeof line);
        const server::Command* command = server::lookupCommand(line, std::strlen(line));
        if (command == nullptr || command->handler == nullptr) {
            std::cout << "unknown session command\n";
        } else {
            server::runHandler(command->handler);
        }
        std::cin.clear();
        const bool failedHere = allocation_failure::failed() && !failedBefore;
        allocation_failure::disarm();
        std::cout << answerEnd << (failedHere ? 'F' : '-') << '\n';
        std::cout.flush();
        allocation_failure::resume();
    }
}

// The child's whole life: both passes, then the end of the conversation.
[[noreturn]] void runChild(const Session& session, std::uint64_t failAt, bool printStack,
                           int outFd, int errFd)
{
    dup2(errFd, 2);
    static DescriptorBuffer out(outFd);
    std::cout.rdbuf(&out);
    std::string text;
    for (const std::string& command : session.commands) text += command;
    std::istringstream first(text), second(text);
    alarm(300);

    allocation_failure::setPrintStack(printStack);
    std::cin.rdbuf(first.rdbuf());
    allocation_failure::arm(failAt);
    play(session.commands, std::cin);
    allocation_failure::disarm();
    std::cout << countMark << allocation_failure::counted() << '\n';

    std::cin.rdbuf(second.rdbuf());
    play(session.commands, std::cin);
    server::releaseModelChecker();
    std::cout.flush();
    // The buffers end before the standard streams' own flush at exit.
    std::cout.rdbuf(nullptr);
    std::cin.rdbuf(nullptr);
    std::exit(0);
}

// ---------------------------------------------------------------- the parent

struct Run {
    std::vector<std::string> first, second;  // the answers of each pass
    int failedCommand = -1;                  // where allocation N failed
    std::uint64_t count = 0;                 // allocations of the first pass
    int status = 0;                          // exit status, or 128 + signal
    std::string errors;                      // standard error
};

std::string readAll(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    return text;
}

void parseOutput(const std::string& output, std::size_t commands, Run& run)
{
    std::size_t at = 0;
    std::vector<std::string> answers;
    for (;;) {
        std::size_t mark = output.find(answerEnd, at);
        std::size_t count = output.find(countMark, at);
        if (count != std::string::npos && (mark == std::string::npos || count < mark)) {
            run.count = std::strtoull(output.c_str() + count + 1, nullptr, 10);
            at = output.find('\n', count) + 1;
            continue;
        }
        if (mark == std::string::npos || mark + 2 >= output.size()) break;
        if (output[mark + 1] == 'F' && answers.size() < commands)
            run.failedCommand = static_cast<int>(answers.size());
        answers.push_back(output.substr(at, mark - at));
        at = mark + 3;
    }
    for (std::size_t a = 0; a < answers.size(); ++a)
        (a < commands ? run.first : run.second).push_back(answers[a]);
}

struct Pending {
    int outFd, errFd;
    std::uint64_t failAt;
};

class Runner {
public:
    Runner(const Session& session, bool printStack) : session(session), printStack(printStack) {}

    // Starts a child failing allocation `failAt` (0: none).
    pid_t start(std::uint64_t failAt, const Session* variant = nullptr)
    {
        const Session& played = variant != nullptr ? *variant : session;
        int outFd = memfd_create("answers", 0), errFd = memfd_create("errors", 0);
        if (outFd < 0 || errFd < 0) {
            std::perror("memfd_create");
            std::exit(2);
        }
        std::cout.flush();
        std::cerr.flush();
        pid_t child = fork();
        if (child == 0) runChild(played, failAt, printStack, outFd, errFd);
        if (child < 0) {
            std::perror("fork");
            std::exit(2);
        }
        pending[child] = {outFd, errFd, failAt};
        commandsOf[child] = played.commands.size();
        return child;
    }

    // Waits for one child; returns its failure point and fills `run`.
    std::uint64_t finish(Run& run, pid_t child = -1)
    {
        int status = 0;
        child = waitpid(child, &status, 0);
        const Pending p = pending.at(child);
        pending.erase(child);
        run = Run();
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        parseOutput(readAll(p.outFd), commandsOf.at(child), run);
        run.errors = readAll(p.errFd);
        commandsOf.erase(child);
        return p.failAt;
    }

    Run runOne(std::uint64_t failAt, const Session* variant = nullptr)
    {
        Run run;
        finish(run, start(failAt, variant));
        return run;
    }

    std::size_t running() const { return pending.size(); }

private:
    const Session& session;
    bool printStack;
    std::map<pid_t, Pending> pending;
    std::map<pid_t, std::size_t> commandsOf;
};

const std::string outOfMemory = "error\n"
                                "Out of memory. See \n"
                                "https://kelvor.example/memory-exhaustion\n"
                                "for more information.\n"
                                ".\n";

std::string shortened(const std::string& text)
{
    static const bool whole = std::getenv("SWEEP_WHOLE_ANSWERS") != nullptr;
    return whole || text.size() <= 600 ? text : text.substr(0, 600) + "...";
}

// Whether standard error holds a report of a fault: a sanitizer's, a
// leak, an ended process or a warning of the server.
bool reportsFault(const std::string& errors)
{
    for (const char* sign : {"ERROR", "SUMMARY", "runtime error", "leak", "terminate", "Warning",
                             "Segmentation", "Aborted"}) {
        if (errors.find(sign) != std::string::npos) return true;
    }
    return false;
}

struct Expectations {
    Run fresh;                           // no failure
    std::vector<std::vector<std::string>> without;  // [c]: command c left out
};

// Empty when the run is accepted, else what is wrong.
std::string judge(const Session& session, const Expectations& expected, const Run& run,
                  bool printStack)
{
    std::ostringstream fault;
    if (run.status != 0) fault << "exit status " << run.status << "\n";
    if (!printStack && reportsFault(run.errors))
        fault << "standard error:\n" << shortened(run.errors) << "\n";
    const std::size_t n = session.commands.size();
    if (run.first.size() != n || run.second.size() != n) {
        fault << "answers: " << run.first.size() << " and " << run.second.size() << " of " << n
              << "\n";
        return fault.str();
    }
    const int c = run.failedCommand;
    const std::vector<std::string>& fresh = expected.fresh.first;
    std::size_t from = 0;
    const std::vector<std::string>* after = &fresh;
    if (c >= 0) {
        const std::string& answer = run.first[c];
        if (answer == outOfMemory) {
            after = &expected.without[c];
        } else if (answer != fresh[c]) {
            fault << "the failing command " << c << " answered\n" << shortened(answer)
                  << "\ninstead of \"Out of memory\" or\n" << shortened(fresh[c]) << "\n";
        }
        from = c + 1;
    }
    for (std::size_t k = from; k < n; ++k) {
        const std::string& want = after == &fresh ? fresh[k] : (*after)[k - 1];
        if (run.first[k] != want)
            fault << "command " << k << " after the failure answered\n" << shortened(run.first[k])
                  << "\ninstead of\n" << shortened(want) << "\n";
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (run.second[k] != fresh[k])
            fault << "command " << k << " of the replay answered\n" << shortened(run.second[k])
                  << "\ninstead of\n" << shortened(fresh[k]) << "\n";
    }
    return fault.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Totals {
    std::uint64_t points = 0, faults = 0;
};

Totals sweep(const Session& session, std::uint64_t stride, std::uint64_t only, unsigned jobs,
             bool printStack)
{
    Runner runner(session, printStack);
    Expectations expected;
    expected.fresh = runner.runOne(0);
    Totals totals;
    if (expected.fresh.status != 0 || !expected.fresh.errors.empty() ||
        expected.fresh.first != expected.fresh.second ||
        expected.fresh.first.size() != session.commands.size()) {
        std::cout << session.name << ": the session without failures is not repeatable (status "
                  << expected.fresh.status << ")\n" << shortened(expected.fresh.errors) << "\n";
        for (std::size_t k = 0; k < expected.fresh.first.size(); ++k)
            std::cout << "[" << k << "] " << shortened(expected.fresh.first[k]) << "\n";
        totals.faults = 1;
        return totals;
    }
    for (std::size_t c = 0; c < session.commands.size(); ++c) {
        Session variant = session;
        variant.commands.erase(variant.commands.begin() + c);
        expected.without.push_back(runner.runOne(0, &variant).first);
    }
    const std::uint64_t total = expected.fresh.count;
    std::vector<std::uint64_t> points;
    if (only != 0) {
        points.push_back(only);
    } else {
        for (std::uint64_t n = stride; n <= total; n += stride) points.push_back(n);
        if (points.empty() || points.back() != total) points.push_back(total);
    }
    std::size_t next = 0;
    while (next < points.size() || runner.running() > 0) {
        while (next < points.size() && runner.running() < jobs) runner.start(points[next++]);
        Run run;
        const std::uint64_t n = runner.finish(run);
        ++totals.points;
        const std::string fault = judge(session, expected, run, printStack);
        if (printStack) std::cout << run.errors;
        if (!fault.empty()) {
            ++totals.faults;
            std::cout << "FAULT " << session.name << " N=" << n << " (command "
                      << run.failedCommand << ": "
                      << (run.failedCommand >= 0 ? firstLine(session.commands[run.failedCommand])
                                                 : "none")
                      << ")\n" << fault << "\n";
        }
    }
    std::cout << session.name << ": " << total << " allocations, " << totals.points
              << " failure points run, " << totals.faults << " faults\n";
    return totals;
}

// The stores name memory by windows of its addresses (the handle space), so
// how many allocations a session makes depends on where its blocks land:
// under address randomisation a failure point N names a different
// allocation from one run of the sweep to the next. The program runs itself
// again once with randomisation off; where that is not allowed it goes on.
void fixAddresses(char** argv)
{
    static const char mark[] = "KELVOR_SWEEP_FIXED_ADDRESSES";
    if (std::getenv(mark) != nullptr) return;
    const int persona = personality(0xffffffff);
    if (persona == -1 || (persona & ADDR_NO_RANDOMIZE) != 0) return;
    if (personality(static_cast<unsigned long>(persona | ADDR_NO_RANDOMIZE)) == -1) return;
    setenv(mark, "1", 1);
    execv("/proc/self/exe", argv);
    personality(static_cast<unsigned long>(persona));  // not run again: as it was
}

}  // namespace

int main(int argc, char** argv)
{
    fixAddresses(argv);
    std::vector<std::string> chosen;
    std::uint64_t stride = 1, only = 0;
    unsigned jobs = 1;
    bool printStack = false, list = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--session" && hasValue) chosen.push_back(argv[++a]);
        else if (arg == "--stride" && hasValue) stride = std::strtoull(argv[++a], nullptr, 10);
        else if (arg == "--at" && hasValue) only = std::strtoull(argv[++a], nullptr, 10);
        else if (arg == "--jobs" && hasValue) jobs = unsigned(std::atoi(argv[++a]));
        else if (arg == "--stack") printStack = true;
        else if (arg == "--list") list = true;
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--session NAME]... [--stride K] [--at N] [--jobs J] [--stack] "
                         "[--list]\n";
            return 2;
        }
    }
    if (stride == 0 || jobs == 0) return 2;
    Totals all;
    for (const Session& session : sessions()) {
        if (list) {
            std::cout << session.name << "\n";
            continue;
        }
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), session.name) == chosen.end())
            continue;
        const Totals t = sweep(session, stride, only, jobs, printStack);
        all.points += t.points;
        all.faults += t.faults;
    }
    if (!list)
        std::cout << "total: " << all.points << " failure points run, " << all.faults
                  << " faults\n";
    return all.faults == 0 ? 0 : 1;
}
