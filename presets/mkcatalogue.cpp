// Writes the shipped "Tessaly.ini" and "VideoFormat.dat" from the catalogue's table into a
// folder: tessaly-mkcatalogue FOLDER.
#include "presets/Catalogue.h"

#include <cstdio>
#include <fstream>

namespace {

bool Write(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so an error that shows up only then, such as a full disk, is
    // still seen by the test below.
    out.close();
    if (!out)
        std::fprintf(stderr, "tessaly-mkcatalogue: cannot write %s\n", file.c_str());
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-mkcatalogue FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const tessaly::TCatalogue& catalogue = tessaly::ShippedCatalogue();
    // The && stops at the first failure: without Tessaly.ini, VideoFormat.dat is not tried. Exit
    // code 1 means a failed write, 2 wrong usage.
    const bool written =
        Write(folder + "/Tessaly.ini", tessaly::CatalogueText(catalogue, catalogue.Version())) &&
        Write(folder + "/VideoFormat.dat", tessaly::FactoryText(catalogue));
    return written ? 0 : 1;
}
