#include "tools/sonprobe/widgets.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace qvn::sonprobe {

LevelBar::LevelBar(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(14, 60);
}

void LevelBar::setRange(int min, int max)
{
    min_ = min;
    max_ = std::max(min + 1, max);
    update();
}

void LevelBar::setValue(int value)
{
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    update();
}

void LevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(40, 40, 40));
    const int h = int(double(value_ - min_) / (max_ - min_) * (r.height() - 1));
    QLinearGradient g(r.bottomLeft(), r.topLeft());
    g.setColorAt(0.0, QColor(0, 200, 0));
    g.setColorAt(0.6, QColor(230, 230, 0));
    g.setColorAt(1.0, QColor(230, 0, 0));
    p.fillRect(QRect(r.left() + 1, r.bottom() - h, r.width() - 1, h), g);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
}

OnOffSwitch::OnOffSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void OnOffSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = r.height() / 2;
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(isChecked() ? QColor(60, 170, 60) : QColor(190, 190, 190));
    p.drawRoundedRect(r, radius, radius);
    const qreal knob = r.height() - 4;
    const QRectF k(isChecked() ? r.right() - knob - 2 : r.left() + 2, r.top() + 2, knob, knob);
    p.setBrush(Qt::white);
    p.drawEllipse(k);
    p.setPen(isChecked() ? Qt::white : Qt::black);
    const QRectF text = isChecked() ? QRectF(r.left(), r.top(), r.width() - knob - 4, r.height())
                                    : QRectF(r.left() + knob + 4, r.top(), r.width() - knob - 4, r.height());
    p.drawText(text, Qt::AlignCenter, isChecked() ? QStringLiteral("On") : QStringLiteral("Off"));
}

ScopeView::ScopeView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void ScopeView::setTrace(const QList<float>& values)
{
    trace_ = values;
    update();
}

void ScopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    const int left = fm.horizontalAdvance(QStringLiteral("-1000")) + fm.height() + 6;
    const int top = fm.height() + 6;
    const int bottom = 2 * fm.height() + 6;
    // The last X label is centred on the plot's right edge: leave room for its half.
    const int right = std::max(8, fm.horizontalAdvance(QString::number(xMax, 'f', 0)) / 2 + 4);
    const QRect plot(left, top, std::max(10, width() - left - right), std::max(10, height() - top - bottom));

    p.setPen(Qt::white);
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignHCenter, title);

    const auto xPos = [&](double x) { return plot.left() + (x - xMin) / std::max(1e-9, xMax - xMin) * plot.width(); };
    const auto yPos = [&](double y) { return plot.bottom() - (y - yMin) / (yMax - yMin) * plot.height(); };

    // Grid: the X ticks fall every xTickStep; the Y labels every 500 (its ticks
    // of 10 would only fill the plot).
    p.setPen(QColor(60, 60, 60));
    if (xTickStep > 0)
        for (double x = xMin; x <= xMax + 1e-9; x += xTickStep) p.drawLine(QPointF(xPos(x), plot.top()), QPointF(xPos(x), plot.bottom()));
    for (double y = yMin; y <= yMax; y += 500) p.drawLine(QPointF(plot.left(), yPos(y)), QPointF(plot.right(), yPos(y)));
    p.setPen(Qt::gray);
    p.drawRect(plot);
    for (double y = yMin; y <= yMax; y += 500)
        p.drawText(QRectF(0, yPos(y) - fm.height() / 2.0, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(y, 'f', 0));
    if (xTickStep > 0)
        for (double x = xMin; x <= xMax + 1e-9; x += 2 * xTickStep)
            p.drawText(QRectF(xPos(x) - 30, plot.bottom() + 2, 60, fm.height()), Qt::AlignHCenter,
                       QString::number(x, 'f', 0));
    p.drawText(QRect(plot.left(), height() - fm.height() - 2, plot.width(), fm.height()), Qt::AlignHCenter, xLabel);
    p.save();
    p.translate(fm.height() / 2 + 2, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-40, -fm.height() / 2, 80, fm.height()), Qt::AlignCenter, yLabel);
    p.restore();

    p.setClipRect(plot);
    p.setPen(QColor(0, 255, 255));
    QPolygonF line;
    const int n = int(std::min<qsizetype>(trace_.size(), qsizetype(xMax - xMin) + 1));
    for (int i = 0; i < n; ++i) line << QPointF(xPos(xMin + i), yPos(trace_[i]));
    p.drawPolyline(line);
}

WaterfallView::WaterfallView(int bins, int lines, QWidget* parent)
    : QWidget(parent), image_(bins, lines, QImage::Format_RGB32)
{
    image_.fill(levelColour(-120.0f));
}

QRgb WaterfallView::levelColour(float db)
{
    // -120 dB dark blue, through cyan, green and yellow, to red at 0 dB.
    const double t = std::clamp((double(db) + 120.0) / 120.0, 0.0, 1.0);
    const QColor c = QColor::fromHsvF(float(0.66 * (1.0 - t)), 1.0f, float(0.35 + 0.65 * t));
    return c.rgb();
}

void WaterfallView::addLine(const QList<float>& levelsDb)
{
    const int w = image_.width();
    const qsizetype rowBytes = image_.bytesPerLine();
    // Move every line one down; the newest line is the top one.
    for (int y = image_.height() - 1; y > 0; --y)
        std::memcpy(image_.scanLine(y), image_.constScanLine(y - 1), size_t(rowBytes));
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(0));
    for (int x = 0; x < w; ++x) row[x] = levelColour(x < levelsDb.size() ? levelsDb[x] : -120.0f);
    ++added_;
    update();
}

void WaterfallView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    const int scaleWidth = fm.horizontalAdvance(QStringLiteral("Levels")) + 8;
    const int left = fm.horizontalAdvance(QStringLiteral("500")) + 6;
    const int top = fm.height() + 6;
    const QRect plot(left, top, std::max(10, width() - left - scaleWidth - 8),
                     std::max(10, height() - top - fm.height() - 6));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignHCenter, title);
    p.drawImage(plot, image_);
    p.setPen(Qt::gray);
    p.drawRect(plot);
    for (int x : {0, 256, 512, 768, 1024}) {
        const double px = plot.left() + double(x) / image_.width() * plot.width();
        p.drawText(QRectF(px - 20, plot.bottom() + 2, 40, fm.height()), Qt::AlignHCenter, QString::number(x));
    }
    for (int y : {0, 250, 500}) {
        const double py = plot.top() + double(y) / image_.height() * plot.height();
        p.drawText(QRectF(0, py - fm.height() / 2.0, left - 3, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(y));
    }
    // The level scale.
    const QRect scale(plot.right() + 8, plot.top() + fm.height() + 2, 12, plot.height() - fm.height() - 2);
    for (int y = 0; y < scale.height(); ++y) {
        p.setPen(QColor(levelColour(float(-120.0 * y / std::max(1, scale.height() - 1)))));
        p.drawLine(scale.left(), scale.top() + y, scale.right(), scale.top() + y);
    }
    p.setPen(Qt::white);
    p.drawText(QRect(plot.right() + 4, plot.top(), scaleWidth + 4, fm.height()), Qt::AlignLeft, QStringLiteral("Levels"));
}

}  // namespace qvn::sonprobe
