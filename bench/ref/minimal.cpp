// Reference for memory: a small C++ program that loads the C++ runtime
// (libstdc++) and stays alive.
#include <unistd.h>

#include <iostream>
#include <string>

int main(int argc, char**) {
    std::string s(static_cast<std::size_t>(argc), 'x');
    std::cout << s.substr(0, 0) << std::flush;
    pause();
    return 0;
}
