#include "platform/programstart.h"

#include <QtGlobal>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>

#include "platform/files/userfolders.h"

namespace qvn {

namespace {

// Whether a window system is chosen for Qt by QT_QPA_PLATFORM or "-platform".
bool platformChosen(int argc, char** argv)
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
    return false;
}

const char* programName(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "program";
    if (const char* slash = std::strrchr(program, '/'))
        program = slash + 1;
    return program;
}

}  // namespace

bool graphicalSessionAvailable(int argc, char** argv)
{
    return platformChosen(argc, argv) || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool xDisplayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

int prepareProgramStart(int argc, char** argv)
{
    adoptUserHome();
    // Without a display, or with one that does not answer, Qt would print its
    // plug-in message and abort.
    if (!graphicalSessionAvailable(argc, argv)) {
        std::fprintf(stderr, "%s needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n",
                     programName(argc, argv));
        return NoGraphicalSessionStatus;
    }
    // Only X is left to Qt's choice: a display named that is gone (a closed
    // remote session, a stopped server) is told the same way.
    if (!platformChosen(argc, argv) && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !xDisplayAnswers()) {
        std::fprintf(stderr, "%s needs a graphical session: the display %s does not answer.\n",
                     programName(argc, argv), qgetenv("DISPLAY").constData());
        return NoGraphicalSessionStatus;
    }
    return 0;
}

}  // namespace qvn
