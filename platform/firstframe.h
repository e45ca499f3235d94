#pragma once
// Work that can wait until a window is on the screen: a program shows its
// first window as soon as it can and builds what that window does not need
// (further windows, rarely used services) once the window's first frame has
// been drawn.

#include <functional>

class QWidget;

namespace qvn {

// Runs `work` once, after the window's first frame: at the next turn of the
// event loop after the window system first exposed it (the frame is drawn and
// flushed while the expose is handled). A window that is hidden or minimised
// draws no frame: then the work runs at the next turn of the event loop. In
// any case it runs at the latest `latestMs` after this call, should the window
// system never expose the window. Nothing runs once the window is gone.
void afterFirstFrame(QWidget& window, std::function<void()> work, int latestMs = 500);

}  // namespace qvn
