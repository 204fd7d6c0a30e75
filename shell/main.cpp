// The program's entry. Until the application shell exists it says which
// version it is and where its home folder lies.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/foundation/Sandbox.h"

int main(int argc, char** argv) {
    std::optional<std::string> home;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tabulink 3.3.10\n");
            return 0;
        } else {
            std::fprintf(stderr, "usage: tabulink [--home DIR] [--version]\n");
            return 2;
        }
    }
    auto path = pf::Sandbox::resolveHome(home);
    if (!pf::Sandbox::setHome(path)) {
        std::fprintf(stderr, "tabulink: cannot prepare the home folder %s\n", path.c_str());
        return 1;
    }
    std::printf("Tabulink 3.3.10\nhome: %s\n", pf::Sandbox::home().c_str());
    return 0;
}
