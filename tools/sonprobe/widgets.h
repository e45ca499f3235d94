#pragma once
// Small displays and controls of Sonprobe's windows: a vertical level bar,
// an On/Off slider, a scope trace and a waterfall.

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QWidget>

namespace qvn::sonprobe {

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
    int min_ = 0, max_ = 30000, value_ = 0;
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
    QList<float> trace_;
};

// A vertical waterfall: each new spectrum line enters at the top; the level
// scale ("Levels") sits on the right.
class WaterfallView : public QWidget {
    Q_OBJECT
public:
    explicit WaterfallView(int bins = 1024, int lines = 500, QWidget* parent = nullptr);
    QString title;
    void addLine(const QList<float>& levelsDb);
    int linesAdded() const { return added_; }
    static QRgb levelColour(float db);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    int added_ = 0;
};

}  // namespace qvn::sonprobe
