#pragma once
// What each of the six programs does first, before its QApplication exists.

namespace qvn {

// Whether the program has a graphical session to show its windows in: a
// display named by DISPLAY or WAYLAND_DISPLAY, or a window system chosen by
// QT_QPA_PLATFORM or "-platform" (such as "offscreen"), which Qt then judges.
bool graphicalSessionAvailable(int argc, char** argv);

// Whether the X display that DISPLAY names takes a connection.
bool xDisplayAnswers();

// Takes the home folder from the password database when HOME is unset or
// empty (adoptUserHome), and checks for a graphical session (and, where X is
// left to Qt's choice, that its display answers). 0 when the
// program may go on; otherwise the status it exits with, after it has said
// in one line on standard error that it needs a graphical session.
int prepareProgramStart(int argc, char** argv);

// The exit status of a program started without a graphical session.
constexpr int NoGraphicalSessionStatus = 1;

}  // namespace qvn
