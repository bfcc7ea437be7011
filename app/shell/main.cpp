#include <iostream>

int main(int, char**) {
    std::cout << "Stillmoor Blocker\n";
    return 0;
}
