/*
 * Checks that afterFirstFrame runs its work once, after a widget's window has drawn. A shown
 * window must be exposed by then. A hidden or minimised window that draws nothing still gets the
 * call. A widget given a parent later waits for that window's frame, and a destroyed window gets
 * no call at all. waitFor spins the event loop until its condition holds or the time runs out.
 */
#include "platform/firstframe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

#include "platform/wait.h"

namespace {

TEST(FirstFrame, WorkRunsOnceAfterTheFrameOrAtOnceForAWindowThatDrawsNone)
{
    struct Case {
        const char* name;
        void (*prepare)(QWidget&);
        bool exposedBeforeWork;
    };
    const Case cases[] = {
        {"shown", [](QWidget& w) { w.show(); }, true},
        {"hidden", [](QWidget&) {}, false},
        {"minimised", [](QWidget& w) { w.showMinimized(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 100);
        c.prepare(window);
        int runs = 0;
        bool exposed = false;
        // The callback records whether the window was exposed when it ran; only the shown case
        // requires that it was.
        qvn::afterFirstFrame(window, [&] {
            ++runs;
            exposed = window.windowHandle() && window.windowHandle()->isExposed();
        });
        EXPECT_EQ(runs, 0);  // never while the window is still being set up
        EXPECT_TRUE(qvn::waitFor(2000, [&] { return runs > 0; }));
        // A short extra wait gives a second, unwanted call time to show up; the count must stay at
        // one.
        qvn::waitFor(50);
        EXPECT_EQ(runs, 1);
        if (c.exposedBeforeWork) {
            EXPECT_TRUE(exposed);
        }
    }
}

TEST(FirstFrame, AWidgetAskingBeforeItsWindowIsShownWaitsForThatWindowsFrame)
{
    // A button made before it is put in its window, which is shown later.
    auto* button = new QWidget;
    int runs = 0;
    bool exposed = false;
    qvn::afterFirstFrame(*button, [&] {
        ++runs;
        exposed = button->window()->windowHandle() && button->window()->windowHandle()->isExposed();
    });
    QWidget window;
    button->setParent(&window);
    window.show();
    EXPECT_TRUE(qvn::waitFor(2000, [&] { return runs > 0; }));
    EXPECT_TRUE(exposed);
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrame, NothingRunsOnceTheWindowIsGone)
{
    int runs = 0;
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        qvn::afterFirstFrame(*window, [&] { ++runs; }, 20);
    }
    // The window was destroyed at the end of the block above, right after the request; this wait
    // gives any stray call time to land.
    qvn::waitFor(100);
    EXPECT_EQ(runs, 0);
}

}  // namespace
