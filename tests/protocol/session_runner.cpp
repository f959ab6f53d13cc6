// Plays one recorded protocol session against the server.
//
// A session file has three sections, each opened by a marker line:
//   === input          lines the client sends
//   === output         the exact answer expected on standard output
//   === status N       the expected exit status
// Lines before the first marker are comments. Every content line ends with a
// line end, except one that ends in "<NOEOL>"; "<CR>" stands for a carriage
// return, "<NUL>" for a NUL byte, "<BYTE xx>" for the byte of hexadecimal
// value xx, and "<REPEAT n c>" for n copies of the character c (documents
// beyond a size limit). Standard error is not compared.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string decodeLine(std::string line)
{
    bool eol = true;
    const std::string noEol = "<NOEOL>";
    if (line.size() >= noEol.size() &&
        line.compare(line.size() - noEol.size(), noEol.size(), noEol) == 0) {
        line.erase(line.size() - noEol.size());
        eol = false;
    }
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 4, "<CR>") == 0) {
            out += '\r';
            i += 3;
        } else if (line.compare(i, 5, "<NUL>") == 0) {
            out += '\0';
            i += 4;
        } else if (line.compare(i, 6, "<BYTE ") == 0 && i + 9 <= line.size() &&
                   line[i + 8] == '>') {
            out += static_cast<char>(std::stoi(line.substr(i + 6, 2), nullptr, 16));
            i += 8;
        } else if (line.compare(i, 8, "<REPEAT ") == 0 && line.find('>', i + 8) != std::string::npos) {
            size_t close = line.find('>', i + 8);
            size_t blank = line.rfind(' ', close);
            size_t count = std::stoul(line.substr(i + 8, blank - (i + 8)));
            out.append(count, line[blank + 1]);
            i = close;
        } else {
            out += line[i];
        }
    }
    if (eol) {
        out += '\n';
    }
    return out;
}

struct Session {
    std::string input;
    std::string output;
    int status = 0;
};

bool readSession(const char* path, Session& session)
{
    std::ifstream file(path);
    if (!file) {
        std::cerr << "cannot open " << path << "\n";
        return false;
    }
    enum { None, Input, Output } section = None;
    std::string line;
    while (std::getline(file, line)) {
        if (line == "=== input") {
            section = Input;
        } else if (line == "=== output") {
            section = Output;
        } else if (line.rfind("=== status ", 0) == 0) {
            session.status = std::atoi(line.c_str() + 11);
            section = None;
        } else if (section == Input) {
            session.input += decodeLine(line);
        } else if (section == Output) {
            session.output += decodeLine(line);
        }
    }
    return true;
}

std::string visible(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\0') {
            out += "<NUL>";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: session_runner <server> <session file>\n";
        return 2;
    }
    Session session;
    if (!readSession(argv[2], session)) {
        return 2;
    }

    char inputPath[] = "/tmp/kelvor-session-XXXXXX";
    int inputFd = mkstemp(inputPath);
    if (inputFd < 0 || write(inputFd, session.input.data(), session.input.size()) !=
                           static_cast<ssize_t>(session.input.size())) {
        std::cerr << "cannot write the session input\n";
        return 2;
    }
    lseek(inputFd, 0, SEEK_SET);
    unlink(inputPath);

    int out[2];
    if (pipe(out) != 0) {
        return 2;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(inputFd, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string actual;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        actual.append(buffer, n);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

    bool ok = true;
    if (actual != session.output) {
        std::cerr << "output differs\n--- expected\n"
                  << visible(session.output) << "--- actual\n"
                  << visible(actual) << "---\n";
        ok = false;
    }
    if (status != session.status) {
        std::cerr << "exit status " << status << ", expected " << session.status << "\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
