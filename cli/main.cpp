#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    {
        std::cout << "vantrel-cli 1.0.0\n";
        return 0;
    }
    std::cerr << "vantrel-cli: usage: vantrel-cli --version\n";
    return 2;
}
