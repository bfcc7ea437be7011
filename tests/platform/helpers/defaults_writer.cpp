// A second process for the user-defaults tests.
//   defaults_writer ROOT LOGIN SUITE KEY JSON      writes the value once
//   defaults_writer ROOT LOGIN SUITE KEY --count N writes 1, 2, ... N in turn
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/user_defaults.h"

int main(int argc, char** argv) {
    using stillmoor::platform::openUserDefaults;
    using stillmoor::platform::Paths;
    if (argc != 6 && argc != 7) {
        std::cerr << "usage: defaults_writer ROOT LOGIN SUITE KEY (JSON | --count N)\n";
        return 2;
    }
    auto defaults = openUserDefaults(Paths(argv[1], argv[2]), argv[3]);
    if (!defaults) return 1;
    std::string key = argv[4];
    if (std::string(argv[5]) == "--count" && argc == 7) {
        int count = std::atoi(argv[6]);
        for (int i = 1; i <= count; ++i)
            if (!defaults->set(key, i)) return 1;
        return 0;
    }
    return defaults->set(key, nlohmann::json::parse(argv[5])) ? 0 : 1;
}
