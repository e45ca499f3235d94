#pragma once
// Work that can wait until a window is on the screen: a program shows its
// first window as soon as it can and builds what that window does not need
// (further windows, rarely used services, theme icons) once the window's
// first frame has been drawn.

#include <functional>

class QAbstractButton;
class QString;
class QWidget;

namespace qvn {

// Runs `work` once, after the first frame of the widget's window: at the
// next turn of the event loop after the window system first exposed the
// window (the frame is drawn and flushed while the expose is handled). The
// window is the widget's window at the first turn of the event loop after
// this call, so a widget still being put together can ask. A window that is
// hidden or minimised then draws no frame: the work runs at once. In any
// case it runs at the latest `latestMs` after that first turn, should the
// window system never expose the window. Nothing runs once the widget is gone.
void afterFirstFrame(QWidget& widget, std::function<void()> work, int latestMs = 500);

// Gives the button the desktop theme's icon of that name after its window's
// first frame: looking icons up in the theme would take a good part of a
// start. Until then, and where the theme has no such icon, the button shows
// its text; with `dropText` the icon replaces the text.
void setThemeIconAfterFirstFrame(QAbstractButton& button, const QString& name, bool dropText = false);

}  // namespace qvn
