// The main of an area's test executable: `test_<area> tst_name [Qt Test arguments]` runs
// the one test class of tests/<area>/tst_name.cpp, as its own executable did, so that each
// class keeps a process of its own (a crash in one hides no other).
#include "TestClass.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ClipvaneTest {
namespace {

std::map<std::string, ClassMain>& registry()
{
    static std::map<std::string, ClassMain> classes;
    return classes;
}

} // namespace

Registration::Registration(const char* file, ClassMain main)
{
    std::string name = file;
    name = name.substr(name.rfind('/') + 1); // npos + 1: the whole
    registry().emplace(name.substr(0, name.rfind('.')), main);
}

} // namespace ClipvaneTest

int main(int argc, char* argv[])
{
    const auto& classes = ClipvaneTest::registry();
    const auto found = argc > 1 ? classes.find(argv[1]) : classes.end();
    if (found == classes.end()) {
        std::fprintf(stderr, "usage: %s TEST_CLASS [Qt Test arguments]\ntest classes:\n", argv[0]);
        for (const auto& entry : classes)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }

    // The class sees the command line its own executable saw: argv[0] ends in its name
    // (the application's name, and with it default temporary folders and settings, stays
    // what it was) and the rest are its Qt Test arguments.
    std::string program = argv[0];
    const auto slash = program.rfind('/');
    program =
        (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + found->first;
    std::vector<char*> arguments{program.data()};
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return found->second(count, arguments.data());
}
