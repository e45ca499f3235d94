// Scope and waterfall windows: slots, positions, time base and data.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/audio/fakeaudio.h"
#include "testing/fakes.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/sonprobe/scopewindow.h"
#include "tools/sonprobe/waterfallwindow.h"

using namespace qvn;
using namespace qvn::sonprobe;

namespace {
class Windows : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto& s : ScopeWindows) delete s.data();
        for (auto& s : WaterfallWindows) delete s.data();
    }
    FakeAudioCapture capture{2};
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

int openCount(const auto& table)
{
    return int(std::count_if(table.begin(), table.end(), [](const auto& p) { return !p.isNull(); }));
}
}  // namespace

TEST_F(Windows, TenScopesAtMostAndAClosedSlotIsTakenAgain)
{
    for (int i = 0; i < 11; ++i) CreateScope(&capture, 0, "Main (Left)", nullptr);
    EXPECT_EQ(openCount(ScopeWindows), 10);
    EXPECT_EQ(ScopeWindows[9]->Tag, 10);
    EXPECT_EQ(ScopeWindows[9]->pos(), QPoint(1320, 0));

    QPointer<ScopeWindow> fifth = ScopeWindows[4];
    fifth->close();
    EXPECT_TRUE(ScopeWindows[4].isNull());
    QTRY_VERIFY(fifth.isNull());  // freed once its close has completed
    ScopeWindow* again = CreateScope(&capture, 1, "Sub (Right)", nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Tag, 5);
    EXPECT_EQ(again->pos(), QPoint(440, 260));
    EXPECT_EQ(again->view->title, "Sub (Right)");
    EXPECT_EQ(again->windowTitle(), "Scope");
}

TEST_F(Windows, ScopeTimeBaseSetsAxisLabelAndCaptureBuffer)
{
    ScopeWindow* s = CreateScope(&capture, 1, "Sub (Right)", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->view->xMax, 480);
    EXPECT_EQ(capture.bufferSize(), 481);
    EXPECT_EQ(s->view->xLabel, "1 ms/div");
    EXPECT_EQ(s->view->xTickStep, 48);
    EXPECT_EQ(GetScopeMsPerDiv(*s), 1);

    s->zoomInButton->click();
    EXPECT_EQ(GetScopeMsPerDiv(*s), 1);
    s->zoomOutButton->click();
    EXPECT_EQ(s->view->xMax, 960);
    EXPECT_EQ(capture.bufferSize(), 961);
    for (int i = 0; i < 8; ++i) s->zoomOutButton->click();
    EXPECT_EQ(GetScopeMsPerDiv(*s), 100);
    EXPECT_EQ(s->view->xLabel, "100 ms/div");

    capture.setSampleRate(44100);
    SetScopeTimeBase(*s, 1);
    EXPECT_EQ(s->view->xMax, 441);
    EXPECT_EQ(capture.bufferSize(), 442);

    // The trace is the window's channel, in mV (10 sample units each).
    capture.start();
    QList<float> frames;
    for (int i = 0; i < 442; ++i) frames << 0.9f << float(i % 2 ? 0.03125 : -0.03125);
    capture.feed(frames);
    ASSERT_EQ(s->view->trace().size(), 442);
    EXPECT_FLOAT_EQ(s->view->trace()[0], -102.4f);
}

TEST_F(Windows, WaterfallsHaveTheirOwnSlotsAndShowTheSpectrum)
{
    CreateScope(&capture, 0, "Main (Left)", nullptr);
    WaterfallWindow* w = CreateWaterfall(&capture, 1, "Sub (Right)", nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Tag, 1);
    EXPECT_EQ(w->pos(), QPoint(440, 0));
    EXPECT_EQ(w->windowTitle(), "Waterfall");
    for (int i = 1; i < 11; ++i) CreateWaterfall(&capture, 0, "TX mono", nullptr);
    EXPECT_EQ(openCount(WaterfallWindows), 10);
    EXPECT_EQ(WaterfallWindows[3]->pos(), QPoint(880, 0));

    capture.setBufferSize(1024);
    capture.start();
    capture.feed(QList<float>(2 * 2048, 0.5f));
    EXPECT_EQ(w->view->linesAdded(), 1);
}

TEST(MainWindowWindows, ButtonsOpenOnTheirChannelAndCloseWithTheMainWindow)
{
    qvn::testing::FakeDialogs dialogs;
    FakeAudioSystem audio;
    audio.outputs = {"Vantor"};
    audio.inputs = {"Vantor Main/Sub", "Vantor Mic/Sub"};
    ProbeWindow main(dialogs, audio);
    main.txScopeButton->click();
    main.subWaterfallButton->click();
    ASSERT_TRUE(ScopeWindows[0]);
    EXPECT_EQ(ScopeWindows[0]->source, main.txCapture.get());
    EXPECT_EQ(ScopeWindows[0]->view->title, "TX mono");
    EXPECT_EQ(main.txCapture->bufferSize(), 481);
    ASSERT_TRUE(WaterfallWindows[0]);
    EXPECT_EQ(WaterfallWindows[0]->view->title, "Sub (Right)");
    main.close();
    EXPECT_TRUE(ScopeWindows[0].isNull());
    EXPECT_TRUE(WaterfallWindows[0].isNull());
}

TEST_F(Windows, ScopeAxisLabelsStayInsideTheView)
{
    ScopeView view;
    view.resize(419, 214);
    for (double xMax : {480.0, 4800.0}) {
        view.xMax = xMax;
        view.xTickStep = xMax / 10;
        const QImage img = view.grab().toImage();
        int lit = 0;
        for (int x = img.width() - 2; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y) != QColor(Qt::black)) ++lit;
        EXPECT_EQ(lit, 0) << "x axis up to " << xMax;
    }
}

TEST_F(Windows, ScopeWaterfallAndBarsRepaintAtTheScreensPaceNotPerBlock)
{
    ScopeWindow* s = CreateScope(&capture, 0, "Main (Left)", nullptr);
    WaterfallWindow* w = CreateWaterfall(&capture, 0, "Main (Left)", nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(2 * FramePacer::kFrameIntervalMs);
    // A frame interval far longer than the test: the blocks come within one.
    FramePacer::setInterval(60000);
    PaintCounter scopePaints(s->view), waterfallPaints(w->view);
    PaintCounter zoomPaints(s->zoomInButton), zoomOutPaints(s->zoomOutButton);

    // Twenty blocks of 481 frames, each handled by the event loop as the
    // device's would be: four spectrum lines.
    capture.start();
    for (int b = 0; b < 20; ++b) {
        capture.feed(QList<float>(2 * 481, float(b) / 100));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w->view->linesAdded(), 4);
    EXPECT_LE(scopePaints.count, 1);
    EXPECT_LE(waterfallPaints.count, 1);

    // The next tick of the frame clock shows what came since.
    const int scopeBefore = scopePaints.count, waterfallBefore = waterfallPaints.count;
    FramePacer::setInterval(1);
    QTRY_COMPARE(scopePaints.count, scopeBefore + 1);
    QTRY_COMPARE(waterfallPaints.count, waterfallBefore + 1);
    EXPECT_FLOAT_EQ(s->view->trace()[0], float(0.19 * kSampleFullScale / 10));
    FramePacer::setInterval(FramePacer::kFrameIntervalMs);
    // The zoom buttons over the plot are not painted again with the trace.
    EXPECT_EQ(zoomPaints.count + zoomOutPaints.count, 0);

    // A level bar repaints only when its bar changes by a pixel.
    LevelBar bar;
    bar.setRange(0, 30000);
    bar.resize(22, 152);  // 200 units a pixel
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::qWait(2 * FramePacer::kFrameIntervalMs);
    PaintCounter barPaints(&bar);
    bar.setValue(15000);
    QTRY_COMPARE(barPaints.count, 1);
    for (int v : {15010, 15100, 15050}) bar.setValue(v);
    QTest::qWait(3 * FramePacer::kFrameIntervalMs);
    EXPECT_EQ(barPaints.count, 1);
    EXPECT_EQ(bar.value(), 15050);
    bar.setValue(16000);
    QTRY_COMPARE(barPaints.count, 2);
}

TEST_F(Windows, ADueFrameIsPaintedWithinTheBlockThatAskedForIt)
{
    // No update is posted for later: the block's own handling paints, so a
    // frame costs the event loop no wake-up of its own.
    ScopeWindow* s = CreateScope(&capture, 0, "Main (Left)", nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    QTest::qWait(2 * FramePacer::kFrameIntervalMs);
    PaintCounter paints(s->view);
    capture.start();
    capture.feed(QList<float>(2 * 481, 0.1f));
    EXPECT_EQ(paints.count, 1);
}

TEST_F(Windows, AFrameThatWouldShowTheSameTraceIsLeftOut)
{
    // A quiet input gives the same flat trace block after block: those
    // frames are left out, and the first block that moves a pixel is painted.
    ScopeWindow* s = CreateScope(&capture, 0, "Main (Left)", nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    QTest::qWait(2 * FramePacer::kFrameIntervalMs);
    FramePacer::setInterval(0);  // a frame for every block
    capture.start();
    capture.feed(QList<float>(2 * 481, 0.0f));
    PaintCounter paints(s->view);
    for (int b = 1; b <= 4; ++b) capture.feed(QList<float>(2 * 481, float(b) * 1e-6f));
    EXPECT_EQ(paints.count, 0);
    capture.feed(QList<float>(2 * 481, 0.3f));
    EXPECT_EQ(paints.count, 1);
    capture.feed(QList<float>(2 * 481, 0.0f));  // back to the flat line
    EXPECT_EQ(paints.count, 2);
    FramePacer::setInterval(FramePacer::kFrameIntervalMs);
}

TEST_F(Windows, AWaterfallOfSilenceIsNotPaintedAgain)
{
    // Lines at the floor into a picture of nothing but the floor leave it as
    // it is; a loud line is painted, and so are the floor lines after it,
    // which move it down.
    WaterfallWindow* w = CreateWaterfall(&capture, 0, "Main (Left)", nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(2 * FramePacer::kFrameIntervalMs);
    FramePacer::setInterval(0);
    PaintCounter paints(w->view);
    const QList<float> floor(1024, -120.0f), loud(1024, -10.0f);
    for (int i = 0; i < 3; ++i) w->view->addLine(floor);
    EXPECT_EQ(paints.count, 0);
    w->view->addLine(loud);
    EXPECT_EQ(paints.count, 1);
    for (int i = 0; i < 3; ++i) w->view->addLine(floor);
    EXPECT_EQ(paints.count, 4);
    EXPECT_EQ(w->view->colourAt(0, 3), WaterfallView::levelColour(-10.0f));
    FramePacer::setInterval(FramePacer::kFrameIntervalMs);
}

TEST(WaterfallView, NewestLineOnTopAcrossTheWrapOfItsRing)
{
    const QRgb floor = WaterfallView::levelColour(-120), loud = WaterfallView::levelColour(0),
               half = WaterfallView::levelColour(-60);
    WaterfallView v(8, 4);
    v.addLine(QList<float>(8, -120));
    v.addLine(QList<float>(8, 0));
    v.addLine({-60, -60, -60});  // a short line: the rest at the floor
    const QRgb lines[][2] = {{half, floor}, {loud, loud}, {floor, floor}, {floor, floor}};
    for (int age = 0; age < 4; ++age) {
        EXPECT_EQ(v.colourAt(0, age), lines[age][0]) << age;
        EXPECT_EQ(v.colourAt(7, age), lines[age][1]) << age;
    }
    for (int i = 0; i < 3; ++i) v.addLine(QList<float>(8, 0));  // past the ring's end
    EXPECT_EQ(v.colourAt(0, 2), loud);
    EXPECT_EQ(v.colourAt(0, 3), half);

    // Painted with the ring's newest row half way down its image: the newest
    // half of the lines (loud) fills the upper half of the plot.
    WaterfallView view(4, 100);
    view.resize(300, 250);
    for (int i = 0; i < 100; ++i) view.addLine(QList<float>(4, -120));
    for (int i = 0; i < 50; ++i) view.addLine(QList<float>(4, 0));
    const QImage img = view.grab().toImage();
    EXPECT_EQ(img.pixel(150, 75), loud);
    EXPECT_EQ(img.pixel(150, 187), floor);
}

namespace {
// The top and bottom rows of the trace's colour in each column of a picture
// (-1 where the column has none).
std::vector<std::pair<int, int>> traceRows(const QImage& img)
{
    std::vector<std::pair<int, int>> rows(size_t(img.width()), {-1, -1});
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == qRgb(0, 255, 255)) {
                if (rows[size_t(x)].first < 0) rows[size_t(x)].first = y;
                rows[size_t(x)].second = y;
            }
    return rows;
}
}  // namespace

TEST(ScopeView, PlotFollowsFontAndAxisAndShowsTheNewestBlock)
{
    ScopeView view;
    view.resize(419, 214);
    const QRect plot = view.plotRect();
    view.xMax = 48000;  // a wider last label takes more room on the right
    EXPECT_LT(view.plotRect().right(), plot.right());
    QFont big = view.font();
    big.setPointSize(big.pointSize() * 2);
    view.setFont(big);
    EXPECT_GT(view.plotRect().left(), plot.left());
    EXPECT_GT(view.plotRect().top(), plot.top());
    view.setFont(QFont());
    view.xMax = 480;
    EXPECT_EQ(view.plotRect(), plot);

    // Blocks come faster than frames: the frame shows the newest, scaled,
    // and nothing of the trace painted before.
    view.setTrace(QList<float>(481, 0.5f), 1000.0);  // +500 mV
    view.grab();
    view.setTrace(QList<float>(481, 0.6f), 1000.0);
    view.setTrace(QList<float>(481, -0.5f), 1000.0);
    const auto rows = traceRows(view.grab().toImage());
    const int low = int(plot.bottom() - 0.25 * plot.height()), high = int(plot.bottom() - 0.75 * plot.height());
    EXPECT_NEAR(rows[size_t(plot.center().x())].first, low, 1);
    for (const auto& r : rows)
        if (r.first >= 0) {
            EXPECT_GT(r.first, high + 2);
        }
}

// Also run at twice the scale (a test of its own in CMake), where the trace
// is drawn through the painter at the screen's resolution: the frame shows
// the newest trace across the plot and nothing of the one before.
TEST(ScopeView, TheNewestTraceAloneAtTheScreensScale)
{
    ScopeView view;
    view.resize(419, 214);
    for (int points : {481, 201}) {  // more and fewer points than columns
        view.xMax = points - 1;
        const QRect plot = view.plotRect();
        view.setTrace(QList<float>(points, 0.5f), 1000.0);  // +500 mV
        view.grab();
        view.setTrace(QList<float>(points, -0.5f), 1000.0);
        const QImage img = view.grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        const auto rows = traceRows(img);
        const int middle = int(plot.center().y() * dpr);
        int columns = 0;
        for (int x = int(plot.left() * dpr); x <= int(plot.right() * dpr); ++x)
            if (rows[size_t(x)].first >= 0) {
                ++columns;
                EXPECT_GT(rows[size_t(x)].first, middle) << points << " points, column " << x << " at " << dpr;
            }
        EXPECT_GE(columns, int(plot.width() * dpr) - 2) << points << " points at " << dpr;
    }
}

TEST(ScopeView, MorePointsThanColumnsLookLikeTheLineThroughThem)
{
    // Traces of 481 points on plots narrower and wider than that: each column
    // shows the rows the line through the points shows, give or take the
    // rounding of a steep step between two columns.
    for (const auto& [width, hz] : {std::pair{419, 1000.0}, {419, 9000.0}, {300, 150.0}, {800, 1000.0}}) {
        ScopeView view;
        view.resize(width, 214);
        QList<float> values(481);
        for (int i = 0; i < 481; ++i) values[i] = float(700 * std::sin(2 * M_PI * hz * i / 48000 + 0.3));
        view.setTrace(values);
        const QRect plot = view.plotRect();
        QImage line(view.size(), QImage::Format_RGB32);
        line.fill(Qt::black);
        {
            QPainter p(&line);
            p.setClipRect(plot);
            p.setPen(QColor(0, 255, 255));
            QPolygonF points;
            for (int i = 0; i < 481; ++i)
                points << QPointF(plot.left() + i * plot.width() / 480.0,
                                  plot.bottom() - (values[i] + 1000) * plot.height() / 2000.0);
            p.drawPolyline(points);
        }
        const auto want = traceRows(line), got = traceRows(view.grab().toImage());
        for (int x = plot.left(); x <= plot.right(); ++x) {
            ASSERT_GE(got[size_t(x)].first, 0) << width << " " << hz << " column " << x;
            EXPECT_NEAR(got[size_t(x)].first, want[size_t(x)].first, 2) << width << " " << hz << " column " << x;
            EXPECT_NEAR(got[size_t(x)].second, want[size_t(x)].second, 2) << width << " " << hz << " column " << x;
        }
    }
}

TEST(WaterfallView, PictureIsTheLinesScaledIntoThePlot)
{
    // The lines, newest on top, drawn scaled into the plot by the painter
    // (nearest neighbour): the picture the view keeps must be the same,
    // across the wrap of its ring and after a resize.
    WaterfallView view(1024, 500);
    for (int l = 0; l < 700; ++l) {
        QList<float> line(1024);
        for (int b = 0; b < 1024; ++b) line[b] = float(-120 + std::fmod(b * 0.37 + l * 1.3, 120.0));
        view.addLine(line);
    }
    for (QSize size : {QSize(419, 214), QSize(700, 600), QSize(1500, 250)}) {
        view.resize(size);
        QImage lines(1024, 500, QImage::Format_RGB32);
        for (int age = 0; age < 500; ++age)
            for (int bin = 0; bin < 1024; ++bin) lines.setPixel(bin, age, view.colourAt(bin, age));
        const QRect plot = view.plotRect();
        QImage want(plot.size(), QImage::Format_RGB32);
        QPainter(&want).drawImage(QRect(QPoint(), plot.size()), lines);
        EXPECT_EQ(view.picture(), want) << size.width() << "x" << size.height();
        // On screen, inside the plot's border.
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.copy(plot.adjusted(1, 1, 0, 0)), want.copy(1, 1, plot.width() - 1, plot.height() - 1));
    }
}

TEST(WaterfallView, OnScreenTheLinesWithTheBorderStrokedOverThem)
{
    // What the window shows is the picture of the lines with the plot's
    // grey border stroked over it, every frame, as a new line comes.
    WaterfallView view(1024, 500);
    for (QSize size : {QSize(419, 214), QSize(700, 600), QSize(1500, 250)}) {
        view.resize(size);
        for (int l = 0; l < 3; ++l) {
            QList<float> line(1024);
            for (int b = 0; b < 1024; ++b) line[b] = float(-120 + std::fmod(b * 0.61 + l * 17.0, 120.0));
            view.addLine(line);
            const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage want = shown;
            {
                QPainter p(&want);
                p.drawImage(view.plotRect().topLeft(), view.picture());
                p.setPen(Qt::gray);
                p.drawRect(view.plotRect());
            }
            ASSERT_EQ(shown, want) << size.width() << "x" << size.height() << " line " << l;
        }
    }
}
