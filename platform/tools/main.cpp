#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return winmachine::Run(args, winmachine::Io{std::cout, std::cerr, &std::cin});
}
