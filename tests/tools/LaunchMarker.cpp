// Stands in for the application's executable in a bundle made by a test: writes the arguments
// it was started with, one to a line, to "launched" in its bundle (two folders above its own),
// whole or not at all.

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    const std::filesystem::path bundle =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    const std::filesystem::path partial = bundle / "launched.partial";
    {
        std::ofstream out(partial);
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << '\n';
        }
        if (!out) {
            return 1;
        }
    }
    std::filesystem::rename(partial, bundle / "launched");
    return 0;
}
