#pragma once
// Small displays and controls of Sonprobe's windows: a vertical level bar,
// an On/Off slider, a scope trace and a waterfall.

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>
#include <optional>

namespace qvn::sonprobe {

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
    // Asks for a repaint of the area (the whole widget when empty).
    void request(const QRect& area = {});
    // The interval of the shared clock; a frame that is waiting comes an
    // interval from now.
    static void setInterval(int ms);

private:
    friend class FrameClock;
    void repaint();
    QWidget* widget_;
    QRect area_;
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
    void setTrace(const QList<float>& values);
    const QList<float>& trace() const { return trace_; }

protected:
    void paintEvent(QPaintEvent*) override;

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
    QRect plotRect() const;
    void drawFrame(QPainter& p, const QRect& plot) const;

    QList<float> trace_;
    FramePacer pacer_{this};
    std::optional<Frame> frameKey_;
    QPixmap framePixmap_;
    QPolygonF line_;
};

// A vertical waterfall: each new spectrum line enters at the top; the level
// scale ("Levels") sits on the right. The lines are kept in a ring of image
// rows: a new line overwrites the oldest row, and painting starts at the
// newest, so nothing is moved as the picture scrolls.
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

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Frame {
        QSize size;
        QString title;
        QFont font;
        bool operator==(const Frame&) const = default;
    };
    QRect plotRect() const;
    void drawFrame(QPainter& p, const QRect& plot) const;

    QImage image_;
    int newest_ = 0;  // the row of the newest line
    int added_ = 0;
    FramePacer pacer_{this};
    std::optional<Frame> frameKey_;
    QPixmap framePixmap_;
};

}  // namespace qvn::sonprobe
