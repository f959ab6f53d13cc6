// Inputs the fuzz targets once crashed on, replayed through the same entry
// points: each must now be read (or served) to its end, and a model or
// property that was read must carry at least one error.
//
// The inputs are files under tests/fuzz_regressions/<target>/. Those whose
// fault is not mended yet wait under tests/fuzz_regressions/open/<target>/
// and are replayed by the disabled test (run it with
// --gtest_also_run_disabled_tests); a mended one moves up to <target>/. A file
// whose name ends in ".valid" holds a model that reads without errors.
#include "../../fuzz/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string regressionRoot = [] {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../fuzz_regressions";
}();

const char* const targets[] = {"xml_document", "model_text", "property_text", "command_loop"};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Replays one input through its target.
void replay(const std::string& target, const std::string& path)
{
    SCOPED_TRACE(path);
    const std::string input = contentOf(path);
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    if (target == "command_loop") {
        EXPECT_EQ(fuzzing::runCommandLoop(data, input.size()), 0);
        return;
    }
    std::size_t errors = target == "xml_document" ? fuzzing::readXmlDocument(data, input.size())
                         : target == "model_text" ? fuzzing::readModelText(data, input.size())
                                                  : fuzzing::readPropertyText(data, input.size());
    if (endsWith(path, ".valid")) EXPECT_EQ(errors, 0u);
    else EXPECT_GT(errors, 0u);
}

TEST(FuzzRegressions, MendedInputsAreReadToTheirEnd)
{
    for (const char* target : targets) {
        for (const std::string& path : filesIn(regressionRoot + "/" + target)) replay(target, path);
    }
}

TEST(FuzzRegressions, DISABLED_OpenInputsAreReadToTheirEnd)
{
    for (const char* target : targets) {
        for (const std::string& path : filesIn(regressionRoot + "/open/" + target))
            replay(target, path);
    }
}

// The targets only reach deep into the readers when the documents and the
// model they build around an input are themselves free of errors.
TEST(FuzzTargets, SettingsAroundAnInputReadWithoutErrors)
{
    for (int slot = 0; slot < fuzzing::kSlotCount; ++slot) {
        for (char syntax : {0, 1}) {
            const char* text = fuzzing::defaultSlotText(fuzzing::Slot(slot), syntax == 0);
            const std::string input = char(2 * slot + syntax) + std::string(text);
            EXPECT_EQ(fuzzing::readModelText(reinterpret_cast<const uint8_t*>(input.data()),
                                             input.size()),
                      0u)
                << "slot " << slot << (syntax ? ", older syntax: " : ": ") << text;
        }
    }
    const std::string property = "E<> Q.B and g > 0";
    EXPECT_EQ(fuzzing::readPropertyText(reinterpret_cast<const uint8_t*>(property.data()),
                                        property.size()),
              0u);
    EXPECT_EQ(fuzzing::escapeForXml(std::string("a<b&c>\x01\td")), "a&lt;b&amp;c&gt; \td");
}

}  // namespace
