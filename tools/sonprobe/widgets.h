#pragma once
// Small displays and controls of Sonprobe's windows: a vertical level bar,
// an On/Off slider, a scope trace and a waterfall.

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>

namespace qvn::sonprobe {

// The displays repaint a small part of their windows 25 times a second. With
// X's shared-memory images Qt waits for the X server before every repaint
// (a round trip that wakes two threads) until the server has read the last
// image; sending the changed pixels through the connection costs less. To
// be called before the application is made: a choice the environment holds
// already (QT_XCB_NO_MITSHM set, to anything) stands. Other window systems
// do not read the variable.
void sendImagesThroughTheConnection();

// Repaints a widget at the screen's pace rather than at the pace of the
// data. Audio blocks arrive up to a hundred times a second; the displays
// need no more than about thirty frames. All pacers share one frame clock,
// so the windows repaint together: a request an interval or more after the
// last frame repaints at once with everything waiting; a sooner one waits
// for the next frame.
class FramePacer {
public:
    static constexpr int kFrameIntervalMs = 33;
    explicit FramePacer(QWidget* widget) : widget_(widget) {}
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;
    // Asks for a repaint of the whole widget, or of an area of it.
    void request();
    void request(const QRegion& area);
    // The interval of the shared clock; a frame that is waiting comes an
    // interval from now.
    static void setInterval(int ms);
    // Asked when the widget's frame is due: true when a repaint would show
    // what is on the screen already, and the repaint is left out.
    void setUnchangedCheck(std::function<bool()> unchanged) { unchanged_ = std::move(unchanged); }

private:
    friend class FrameClock;
    // The area asked for since the last frame, which is no longer waiting.
    QRegion takeArea();
    QWidget* widget_;
    std::function<bool()> unchanged_;
    QRegion area_;
    bool waiting_ = false;
};

// Vertical level bar whose colour runs from green through yellow to red.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelBar(QWidget* parent = nullptr);
    void setRange(int min, int max);
    void setValue(int value);
    int value() const { return value_; }
    int maximum() const { return max_; }
    QSize sizeHint() const override { return {22, 160}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Bar height in pixels: a new value repaints only when it changes.
    int barHeight(int value) const;
    int min_ = 0, max_ = 30000, value_ = 0;
    FramePacer pacer_{this};
};

// On/Off slider switch. toggled() follows every change of state.
class OnOffSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnOffSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {70, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A scope display: one trace over an X axis in samples and a fixed Y axis.
class ScopeView : public QWidget {
    Q_OBJECT
public:
    explicit ScopeView(QWidget* parent = nullptr);
    QString title;
    QString xLabel;
    QString yLabel = QStringLiteral("mV");
    double xMin = 0, xMax = 480, xTickStep = 48;
    double yMin = -1000, yMax = 1000, yTickStep = 10;
    // Shows the values times `scale` (in the Y axis' unit) as the trace. The
    // list is kept as it is, shared with the caller; the values are scaled
    // only when a frame is painted, so blocks that come between two frames
    // cost nothing.
    void setTrace(const QList<float>& values, double scale = 1.0);
    // The trace in the Y axis' unit.
    QList<float> trace() const;
    // The area the trace is drawn in.
    QRect plotRect();

protected:
    void paintEvent(QPaintEvent*) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Everything but the trace, drawn again only when size or axes change.
    struct Frame {
        QSize size;
        double xMin, xMax, xTickStep, yMin, yMax;
        QString title, xLabel, yLabel;
        QFont font;
        bool operator==(const Frame&) const = default;
    };
    Frame currentFrame() const;
    // Measures the plot again when size, font or the X axis' end changed.
    void updateLayout();
    void drawFrame(QPainter& p, const QRect& plot) const;
    // The trace in pixels: a line through the points, or one vertical span
    // a column when there are more points than columns. Built again only
    // when the points, their scale, the plot or the axes changed.
    void buildTrace();
    // The span of a column as written into the plot; none when it falls
    // outside.
    std::optional<QLine> withinPlot(const QLine& span) const;
    // Whether a repaint of the trace would put the same pixels on the screen.
    bool traceUnchanged();
    // Draws the plot's part of the frame with the trace into plotImage_;
    // false where the trace is left to the painter.
    bool composePlot();

    QList<float> values_;
    double scale_ = 1.0;
    FramePacer pacer_{this};
    std::optional<Frame> frameKey_;
    QPixmap framePixmap_;
    QImage frameImage_;  // the frame's pixels
    QImage plotImage_;   // the plot as painted last
    bool plotStale_ = true;  // the frame changed under it
    QList<QLine> drawnSpans_;  // the trace's spans in plotImage_
    // The whole trace area on the screen shows plotImage_.
    bool shownWhole_ = false;
    // What the trace was last built from.
    struct TraceKey {
        quint64 values;  // which setTrace

        double scale;
        QRect plot;
        double xMin, xMax, yMin, yMax;
        bool operator==(const TraceKey&) const = default;
    };
    std::optional<TraceKey> builtFor_;
    quint64 traceCount_ = 0;  // setTrace calls so far
    QList<double> ys_;  // the rows of the trace's points
    // The plot's measure and what it was measured for.
    struct Layout {
        QSize size;
        double xMax;
        QFont font;
        bool operator==(const Layout&) const = default;
    };
    std::optional<Layout> layoutKey_;
    QRect plot_;
    // The plot less the child widgets over it (the scope window's buttons):
    // new data repaints only this, so the buttons are not painted again.
    QRegion traceArea_;
    bool childrenMoved_ = true;
    QPolygonF line_;
    QList<QLine> spans_;
};

// A vertical waterfall: each new spectrum line enters at the top; the level
// scale ("Levels") sits on the right. The lines are kept in a ring of image
// rows: a new line overwrites the oldest row, so nothing is moved as the
// picture scrolls. Each row is also kept scaled to the plot's width, scaled
// once when its line comes; a frame picks the rows that fall on the plot's
// pixel rows (nearest neighbour) and draws them unscaled.
class WaterfallView : public QWidget {
    Q_OBJECT
public:
    explicit WaterfallView(int bins = 1024, int lines = 500, QWidget* parent = nullptr);
    QString title;
    void addLine(const QList<float>& levelsDb);
    int linesAdded() const { return added_; }
    // The colour shown at a bin of the line `age` lines older than the newest.
    QRgb colourAt(int bin, int age) const;
    static QRgb levelColour(float db);
    // The area the lines are drawn in.
    QRect plotRect();
    // The lines as drawn into the plot: newest on top, scaled to its size.
    QImage picture();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Frame {
        QSize size;
        QString title;
        QFont font;
        bool operator==(const Frame&) const = default;
    };
    struct Layout {
        QSize size;
        QFont font;
        bool operator==(const Layout&) const = default;
    };
    void updateLayout();
    void drawFrame(QPainter& p, const QRect& plot) const;
    void scaleRow(int row);
    // Copies the lines into an image of the plot's size.
    void copyLines(QImage& into) const;
    // Whether the picture carries the plot's border over the lines.
    bool borderInPicture() const;
    void updatePicture();

    QImage image_;
    int newest_ = 0;  // the row of the newest line
    int added_ = 0;
    int sameLines_;   // the newest lines that are alike, counted from the newest
    FramePacer pacer_{this};
    std::optional<Frame> frameKey_;
    QPixmap framePixmap_;
    std::optional<Layout> layoutKey_;
    QRect plot_;
    QList<int> binOfColumn_;  // the bin shown in each column of the plot
    QImage scaled_;           // the ring's rows at the plot's width
    QImage picture_;          // the plot's picture as last drawn, with its border
    bool pictureStale_ = true;
};

}  // namespace qvn::sonprobe
