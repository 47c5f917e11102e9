// A stand-in for the launcher's start: claims a folder, says which start it was
// and, as the first, every raise it is asked for.
#include <QCoreApplication>
#include <cstdio>

#include "platform/gui/SingleInstance.h"

namespace {

void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    if (!korv::gui::ClaimOrRaise(argv[1], [] { Say("raised"); })) {
        Say("second");
        return 0;
    }
    Say("first");
    return QCoreApplication::exec();
}
