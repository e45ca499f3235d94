#include "platform/programstart.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

#include "platform/files/userfolders.h"

namespace qvn {

bool graphicalSessionAvailable(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // Qt takes "--platform" as "-platform".
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) == 0)
            ++arg;
        if (std::strcmp(arg, "-platform") == 0 && i + 1 < argc)
            return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int prepareProgramStart(int argc, char** argv)
{
    adoptUserHome();
    if (graphicalSessionAvailable(argc, argv))
        return 0;
    // Without a display Qt would print its plug-in message and abort.
    const char* program = argc > 0 && argv[0] ? argv[0] : "program";
    if (const char* slash = std::strrchr(program, '/'))
        program = slash + 1;
    std::fprintf(stderr, "%s needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n", program);
    return NoGraphicalSessionStatus;
}

}  // namespace qvn
