#include "tools/sonprobe/widgets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPointer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace qvn::sonprobe {

void sendImagesThroughTheConnection()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

// The clock behind every pacer. Lives with the application.
//
// While data keeps coming, the frames fall on the requests themselves: a
// request at least an interval after the last frame repaints everything
// waiting at once, so the clock costs no wake-up of its own. A timer only
// catches the last frame after the data stops; it is set an interval past
// the due frame, so that while data flows a request comes first.
class FrameClock : public QObject {
public:
    static FrameClock* instance(bool create = true)
    {
        static QPointer<FrameClock> clock;
        if (!clock && create && QCoreApplication::instance()) clock = new FrameClock(QCoreApplication::instance());
        return clock;
    }

    explicit FrameClock(QObject* parent) : QObject(parent)
    {
        late.setSingleShot(true);
        connect(&late, &QTimer::timeout, this, &FrameClock::frame);
    }

    void request(FramePacer* p)
    {
        if (!p->waiting_) {
            p->waiting_ = true;
            waiting.append(p);
        }
        const qint64 since = sinceFrame.isValid() ? sinceFrame.elapsed() : interval;
        if (since >= interval) frame();
        else if (!late.isActive()) late.start(int(interval - since) + interval);
    }

    void frame()
    {
        late.stop();
        sinceFrame.start();
        // A display alone in its window that is due paints at once: an
        // update posted for later would cost the event loop a wake-up of its
        // own every frame. Displays sharing a window (the level bars) post
        // their updates, so that the window paints and flushes them once.
        const QList<FramePacer*> due = std::exchange(waiting, {});
        const auto sharesWindow = [&](const FramePacer* p) {
            return std::any_of(due.begin(), due.end(), [&](const FramePacer* other) {
                return other != p && other->widget_->window() == p->widget_->window();
            });
        };
        for (FramePacer* p : due) {
            const QRegion area = p->takeArea();
            // A frame that shows what the screen has (a flat trace, the
            // same trace again) costs no repaint and no flush.
            if (p->unchanged_ && p->unchanged_()) continue;
            if (sharesWindow(p)) p->widget_->update(area);
            else p->widget_->repaint(area);
        }
    }

    void setInterval(int ms)
    {
        interval = std::max(0, ms);
        if (late.isActive()) late.start(interval);
    }

    int interval = FramePacer::kFrameIntervalMs;
    QElapsedTimer sinceFrame;
    QTimer late;
    QList<FramePacer*> waiting;
};

FramePacer::~FramePacer()
{
    if (waiting_)
        if (FrameClock* clock = FrameClock::instance(false)) clock->waiting.removeOne(this);
}

void FramePacer::request()
{
    request(QRegion(widget_->rect()));
}

void FramePacer::request(const QRegion& area)
{
    // A display asks for the same area block after block: the union of a
    // region with itself is that region, shared, without a new one.
    area_ = area_.united(area);
    if (FrameClock* clock = FrameClock::instance()) clock->request(this);
    else widget_->update(takeArea());
}

QRegion FramePacer::takeArea()
{
    waiting_ = false;
    return std::exchange(area_, QRegion());
}

void FramePacer::setInterval(int ms)
{
    if (FrameClock* clock = FrameClock::instance()) clock->setInterval(ms);
}

LevelBar::LevelBar(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(14, 60);
    // The bar paints every pixel of itself: nothing behind it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelBar::setRange(int min, int max)
{
    min_ = min;
    max_ = std::max(min + 1, max);
    update();
}

int LevelBar::barHeight(int value) const
{
    return int(double(value - min_) / (max_ - min_) * (height() - 2));
}

void LevelBar::setValue(int value)
{
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    const bool moves = barHeight(value) != barHeight(value_);
    value_ = value;
    if (moves) pacer_.request();
}

void LevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(40, 40, 40));
    const int h = barHeight(value_);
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

namespace {

// Draws the unchanging part of a widget's picture (frame, axes, labels)
// into its pixmap again when what it shows (the key) has changed. Returns
// whether it drew.
template <class Key, class Draw>
bool refreshFramePixmap(const QWidget& w, std::optional<Key>& drawn, const Key& key, QPixmap& pixmap, Draw draw)
{
    if (drawn == key) return false;
    pixmap = QPixmap(w.size() * w.devicePixelRatioF());
    pixmap.setDevicePixelRatio(w.devicePixelRatioF());
    QPainter p(&pixmap);
    p.setFont(w.font());
    draw(p);
    drawn = key;
    return true;
}

// The colour of the scope's trace.
const QColor kTraceColour(0, 255, 255);
// The colour of the waterfall's plot border.
const QColor kPlotBorder(Qt::gray);

}  // namespace

ScopeView::ScopeView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    pacer_.setUnchangedCheck([this] { return traceUnchanged(); });
}

bool ScopeView::traceUnchanged()
{
    // Only a trace written into the plot's picture, which the screen shows
    // whole, under the frame it was drawn on, is compared.
    updateLayout();
    if (!shownWhole_ || plotStale_ || !frameKey_ || *frameKey_ != currentFrame()) return false;
    buildTrace();
    if (spans_.isEmpty()) return false;
    qsizetype drawn = 0;
    for (const QLine& span : std::as_const(spans_)) {
        const std::optional<QLine> within = withinPlot(span);
        if (!within) continue;
        if (drawn >= drawnSpans_.size() || drawnSpans_[drawn] != *within) return false;
        ++drawn;
    }
    return drawn == drawnSpans_.size();
}

std::optional<QLine> ScopeView::withinPlot(const QLine& span) const
{
    if (span.x1() < plot_.left() || span.x1() > plot_.right()) return std::nullopt;
    const int top = std::max(span.y1(), plot_.top()), bottom = std::min(span.y2(), plot_.bottom());
    if (top > bottom) return std::nullopt;
    return QLine(span.x1(), top, span.x1(), bottom);
}

void ScopeView::setTrace(const QList<float>& values, double scale)
{
    values_ = values;
    scale_ = scale;
    ++traceCount_;
    // Only the plot changes: the rest of the picture stays on screen.
    updateLayout();
    pacer_.request(traceArea_);
}

QList<float> ScopeView::trace() const
{
    QList<float> out(values_.size());
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = float(values_[i] * scale_);
    return out;
}

QRect ScopeView::plotRect()
{
    updateLayout();
    return plot_;
}

ScopeView::Frame ScopeView::currentFrame() const
{
    return {size(), xMin, xMax, xTickStep, yMin, yMax, title, xLabel, yLabel, font()};
}

void ScopeView::updateLayout()
{
    Layout key{size(), xMax, font()};
    if (key == layoutKey_ && !childrenMoved_) return;
    if (key != layoutKey_) {
        const QFontMetrics fm = fontMetrics();
        const int left = fm.horizontalAdvance(QStringLiteral("-1000")) + fm.height() + 6;
        const int top = fm.height() + 6;
        const int bottom = 2 * fm.height() + 6;
        // The last X label is centred on the plot's right edge: leave room for its half.
        const int right = std::max(8, fm.horizontalAdvance(QString::number(xMax, 'f', 0)) / 2 + 4);
        plot_ = QRect(left, top, std::max(10, width() - left - right), std::max(10, height() - top - bottom));
        layoutKey_ = std::move(key);
    }
    traceArea_ = QRegion(plot_);
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden()) traceArea_ -= w->geometry();
    childrenMoved_ = false;
    shownWhole_ = false;
}

void ScopeView::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    childrenMoved_ = true;
}

bool ScopeView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        childrenMoved_ = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ScopeView::drawFrame(QPainter& p, const QRect& plot) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int left = plot.left();
    p.fillRect(rect(), Qt::black);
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
}

void ScopeView::paintEvent(QPaintEvent* event)
{
    updateLayout();
    const Frame key = currentFrame();
    if (refreshFramePixmap(*this, frameKey_, key, framePixmap_, [&](QPainter& fp) { drawFrame(fp, plot_); })) {
        frameImage_ = framePixmap_.toImage().convertToFormat(QImage::Format_RGB32);
        plotStale_ = true;
    }
    buildTrace();
    const bool composed = composePlot();
    // The painter copies and draws fastest within one rectangle: an area of
    // several is painted one rectangle at a time. The trace stays off the
    // widgets over the plot, which new data does not repaint.
    QPainter p(this);
    const QRegion region = event->region();
    for (const QRect& r : composed ? region - traceArea_ : region) {
        p.setClipRect(r);
        p.drawPixmap(0, 0, framePixmap_);
    }
    // Only a paint of the whole trace area leaves the screen showing the
    // plot's picture throughout.
    shownWhole_ = composed && (traceArea_ - region).isEmpty();
    for (const QRect& r : region & traceArea_) {
        p.setClipRect(r);
        if (composed) {
            p.drawImage(plot_.topLeft(), plotImage_);
        } else {
            p.setPen(kTraceColour);
            if (spans_.isEmpty()) p.drawPolyline(line_);
            else p.drawLines(spans_.constData(), int(spans_.size()));
        }
    }
}

bool ScopeView::composePlot()
{
    // On a scaled (high-DPI) screen the trace is drawn by the painter at the
    // screen's resolution instead.
    if (framePixmap_.devicePixelRatio() != 1.0 || !frameImage_.rect().contains(plot_)) return false;
    const QPoint origin = plot_.topLeft();
    const bool whole = plotImage_.size() != plot_.size() || plotStale_ || drawnSpans_.isEmpty();
    if (plotImage_.size() != plot_.size()) plotImage_ = QImage(plot_.size(), QImage::Format_RGB32);
    // Pixel (x, y) of the widget in the plot's picture and in the frame.
    uchar* const plotBits = plotImage_.bits();
    const uchar* const frameBits = frameImage_.constBits();
    const qsizetype plotStride = plotImage_.bytesPerLine(), frameStride = frameImage_.bytesPerLine();
    const auto plotPixel = [&](int x, int y) {
        return reinterpret_cast<QRgb*>(plotBits + (y - origin.y()) * plotStride) + (x - origin.x());
    };
    const auto framePixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(frameBits + y * frameStride) + x; };
    if (whole) {
        for (int y = plot_.top(); y <= plot_.bottom(); ++y)
            std::memcpy(plotPixel(plot_.left(), y), framePixel(plot_.left(), y), size_t(plot_.width()) * 4);
        plotStale_ = false;
    } else {
        // Only the pixels of the trace drawn last differ from the frame.
        for (const QLine& span : std::as_const(drawnSpans_))
            for (int y = span.y1(); y <= span.y2(); ++y) *plotPixel(span.x1(), y) = *framePixel(span.x1(), y);
    }
    drawnSpans_.clear();
    if (spans_.isEmpty()) {
        QPainter p(&plotImage_);
        p.translate(-origin);
        p.setPen(kTraceColour);
        p.drawPolyline(line_);
        return true;
    }
    // The spans are written into the pixels as the painter draws them, within
    // the plot; each is kept to be wiped next time.
    const QRgb colour = kTraceColour.rgb();
    for (const QLine& span : std::as_const(spans_)) {
        const std::optional<QLine> within = withinPlot(span);
        if (!within) continue;
        for (int y = within->y1(); y <= within->y2(); ++y) *plotPixel(within->x1(), y) = colour;
        drawnSpans_.append(*within);
    }
    return true;
}

void ScopeView::buildTrace()
{
    const TraceKey key{traceCount_, scale_, plot_, xMin, xMax, yMin, yMax};
    if (builtFor_ == key) return;
    builtFor_ = key;
    line_.clear();
    spans_.clear();
    const QRect& plot = plot_;
    const double xScale = double(plot.width()) / std::max(1e-9, xMax - xMin);
    const double yScale = double(plot.height()) / (yMax - yMin);
    const int n = int(std::min<qsizetype>(values_.size(), qsizetype(xMax - xMin) + 1));
    if (n <= 0) return;
    const auto yOf = [&](int i) { return plot.bottom() - (values_[i] * scale_ - yMin) * yScale; };
    if (n <= plot.width()) {
        line_.resize(n);
        for (int i = 0; i < n; ++i) line_[i] = QPointF(plot.left() + i * xScale, yOf(i));
        return;
    }
    // More points than pixel columns: one vertical span a column gives the
    // picture of the line through them with fewer, integer primitives. As the
    // line would, a column covers the rows whose centres the line crosses
    // within it, and at least the row the line passes at the column's centre.
    ys_.resize(n);
    for (int i = 0; i < n; ++i) ys_[i] = yOf(i);
    const double x0 = plot.left(), xEnd = x0 + (n - 1) * xScale, perPixel = 1.0 / xScale;
    const auto yAt = [&](double x) {
        const double t = (x - x0) * perPixel;
        const int i = std::min(int(t), n - 2);
        return ys_[i] + (ys_[i + 1] - ys_[i]) * (t - i);
    };
    // A row just past the plot's edge stands for any beyond it (clipped
    // away), and for a point that is not a number. The rows are not
    // negative, so truncation rounds down.
    const double top = plot.top() - 1, bottom = plot.bottom() + 1;
    const auto within = [&](double y) { return y >= top ? (y <= bottom ? y : bottom) : top; };
    const auto rowBelow = [&](double y) { return int(within(y)); };
    const auto rowAbove = [&](double y) {
        const double r = within(y);
        return int(r) + (int(r) < r ? 1 : 0);
    };
    spans_.reserve(plot.width() + 1);
    int k = 0;  // the first point not yet in a column
    for (int c = int(x0), last = int(xEnd); c <= last; ++c) {
        const double xa = std::max(x0, double(c)), xb = std::min(xEnd, c + 1.0);
        const double ya = yAt(xa), yb = yAt(xb);
        double low = std::min(ya, yb), high = std::max(ya, yb);
        for (; k < n && x0 + k * xScale < xb; ++k) {
            low = std::min(low, ys_[k]);
            high = std::max(high, ys_[k]);
        }
        const int centre = rowBelow(yAt(std::min(c + 0.5, xEnd)));
        spans_.append(QLine(c, std::min(rowAbove(low - 0.5), centre), c, std::max(rowBelow(high - 0.5), centre)));
    }
}

namespace {

// The colour of each tenth of a dB from -120 to 0: a new line takes its
// colours from here rather than converting a colour per bin.
constexpr int kColourSteps = 1200;

QRgb colourOfLevel(double t)
{
    // -120 dB dark blue, through cyan, green and yellow, to red at 0 dB.
    const QColor c = QColor::fromHsvF(float(0.66 * (1.0 - t)), 1.0f, float(0.35 + 0.65 * t));
    return c.rgb();
}

const std::array<QRgb, kColourSteps + 1>& levelColours()
{
    static const auto table = [] {
        std::array<QRgb, kColourSteps + 1> t{};
        for (int i = 0; i <= kColourSteps; ++i) t[size_t(i)] = colourOfLevel(double(i) / kColourSteps);
        return t;
    }();
    return table;
}

// The source pixel that nearest-neighbour scaling of `sources` pixels to
// `targets` shows at target pixel `target`. The steps are counted in 16.16
// fixed point, as Qt's painter counts them when it scales an image, so the
// picture is the one an image drawn scaled into the plot gives.
int nearestSource(int target, int targets, int sources)
{
    const qint64 step = qint64(65536.0 * sources / targets);
    return int(std::min<qint64>(sources - 1, (step / 2 + target * step) >> 16));
}

}  // namespace

WaterfallView::WaterfallView(int bins, int lines, QWidget* parent)
    : QWidget(parent), image_(std::max(1, bins), std::max(1, lines), QImage::Format_RGB32)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_.fill(levelColour(-120.0f));
    sameLines_ = image_.height();
}

QRgb WaterfallView::levelColour(float db)
{
    const auto& table = levelColours();
    if (!(db > -120.0f)) return table.front();  // also a level that is not a number
    if (db >= 0.0f) return table.back();
    return table[size_t(std::lround((double(db) + 120.0) / 120.0 * kColourSteps))];
}

void WaterfallView::addLine(const QList<float>& levelsDb)
{
    const int w = image_.width(), h = image_.height();
    const int previous = newest_;
    // The newest line takes the row of the oldest.
    newest_ = (newest_ + h - 1) % h;
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(newest_));
    const int n = int(std::min<qsizetype>(w, levelsDb.size()));
    for (int x = 0; x < n; ++x) row[x] = levelColour(levelsDb[x]);
    std::fill(row + n, row + w, levelColour(-120.0f));
    ++added_;
    updateLayout();
    scaleRow(newest_);
    pictureStale_ = true;
    // While every row holds the same line (silence, from the start), one
    // more of that line leaves the picture as it is: no frame is asked for.
    const bool same = h > 1 && std::memcmp(row, image_.constScanLine(previous), size_t(w) * 4) == 0;
    const bool unchanged = same && sameLines_ >= h;
    sameLines_ = same ? std::min(sameLines_ + 1, h) : 1;
    if (!unchanged) pacer_.request(plot_);
}

QRgb WaterfallView::colourAt(int bin, int age) const
{
    const int h = image_.height();
    return image_.pixel(bin, (newest_ + age % h + h) % h);
}

QRect WaterfallView::plotRect()
{
    updateLayout();
    return plot_;
}

void WaterfallView::updateLayout()
{
    Layout key{size(), font()};
    if (key == layoutKey_) return;
    const QFontMetrics fm = fontMetrics();
    const int scaleWidth = fm.horizontalAdvance(QStringLiteral("Levels")) + 8;
    const int left = fm.horizontalAdvance(QStringLiteral("500")) + 6;
    const int top = fm.height() + 6;
    plot_ = QRect(left, top, std::max(10, width() - left - scaleWidth - 8), std::max(10, height() - top - fm.height() - 6));
    layoutKey_ = std::move(key);

    // Nearest neighbour: each column of the plot shows one bin.
    const int columns = plot_.width(), bins = image_.width();
    if (binOfColumn_.size() != columns) {
        binOfColumn_.resize(columns);
        for (int x = 0; x < columns; ++x) binOfColumn_[x] = nearestSource(x, columns, bins);
        scaled_ = QImage(columns, image_.height(), QImage::Format_RGB32);
        for (int r = 0; r < image_.height(); ++r) scaleRow(r);
    }
    pictureStale_ = true;
}

void WaterfallView::scaleRow(int row)
{
    const auto* from = reinterpret_cast<const QRgb*>(image_.constScanLine(row));
    auto* to = reinterpret_cast<QRgb*>(scaled_.scanLine(row));
    for (qsizetype x = 0; x < binOfColumn_.size(); ++x) to[x] = from[binOfColumn_[x]];
}

void WaterfallView::copyLines(QImage& into) const
{
    // Each pixel row shows one line, counted from the newest.
    const int rows = into.height(), lines = image_.height();
    const qsizetype bytes = qsizetype(scaled_.width()) * 4;
    for (int y = 0; y < rows; ++y) {
        const int age = nearestSource(y, rows, lines);
        std::memcpy(into.scanLine(y), scaled_.constScanLine((newest_ + age) % lines), size_t(bytes));
    }
}

bool WaterfallView::borderInPicture() const
{
    // On a scaled (high-DPI) screen the painter strokes the border instead.
    return devicePixelRatioF() == 1.0;
}

void WaterfallView::updatePicture()
{
    updateLayout();
    if (!pictureStale_) return;
    if (picture_.size() != plot_.size()) picture_ = QImage(plot_.size(), QImage::Format_RGB32);
    copyLines(picture_);
    if (borderInPicture()) {
        // The plot's border runs over its top row and left column (its right
        // and bottom lines lie outside the plot, in the frame): they are put
        // into the picture rather than stroked by the painter every frame.
        const QRgb border = kPlotBorder.rgb();
        auto* top = reinterpret_cast<QRgb*>(picture_.scanLine(0));
        std::fill(top, top + picture_.width(), border);
        for (int y = 1; y < picture_.height(); ++y) *reinterpret_cast<QRgb*>(picture_.scanLine(y)) = border;
    }
    pictureStale_ = false;
}

QImage WaterfallView::picture()
{
    updateLayout();
    QImage lines(plot_.size(), QImage::Format_RGB32);
    copyLines(lines);
    return lines;
}

void WaterfallView::drawFrame(QPainter& p, const QRect& plot) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int left = plot.left();
    const int scaleWidth = fm.horizontalAdvance(QStringLiteral("Levels")) + 8;
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignHCenter, title);
    p.setPen(Qt::gray);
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
    // The plot's border: the part of it within the plot is drawn over the
    // picture.
    p.setPen(kPlotBorder);
    p.drawRect(plot);
}

void WaterfallView::paintEvent(QPaintEvent* event)
{
    updatePicture();
    const Frame key{size(), title, font()};
    refreshFramePixmap(*this, frameKey_, key, framePixmap_, [&](QPainter& fp) { drawFrame(fp, plot_); });
    QPainter p(this);
    // The picture covers the plot: the frame is copied only around it, one
    // rectangle at a time (the painter's fast path).
    for (const QRect& r : event->region() - plot_) {
        p.setClipRect(r);
        p.drawPixmap(0, 0, framePixmap_);
    }
    p.setClipping(false);
    p.drawImage(plot_.topLeft(), picture_);
    if (!borderInPicture()) {
        p.setPen(kPlotBorder);
        p.drawRect(plot_);
    }
}

}  // namespace qvn::sonprobe
