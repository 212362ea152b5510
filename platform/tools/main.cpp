#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv)
{
    try
    {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return winmachine::Run(args, winmachine::Io{std::cout, std::cerr, &std::cin});
    }
    catch (const std::exception& error)
    {
        // Run catches what the commands throw; this is for what is left (no memory for the arguments).
        std::cerr << "winmachine: " << error.what() << '\n';
        return 1;
    }
}
