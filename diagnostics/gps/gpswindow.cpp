/*
 * Builds the GPS window as a fixed-size widget with the monitoring box, a coloured status label,
 * an eight-row, two-column grid and a map button. The window is also the GpsView through which the
 * GpsTimeKeeper it owns reads the box and the threshold cell and writes the status and the rows.
 * The constructor lays out the least sizes and creates every grid item. FormCreate then fills the
 * captions and defaults, and fitToTexts grows the grid and the window to the font. Only the
 * threshold value cell can be selected and edited, through a masked editor.
 */
#include "diagnostics/gps/gpswindow.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

#include "diagnostics/gps/nmea.h"
#include "platform/bundle.h"
#include "platform/widgets/textroom.h"
#include "platform/clock/clock.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"

// Q_INIT_RESOURCE has to be called outside any namespace, so it sits in this file-level function,
// which the constructor calls before it loads ":/gps/map.svg".
static void initGpsResources()
{
    Q_INIT_RESOURCE(gps);
}

namespace qvn::caldera {

namespace {

// The captions in grid row order, indexed by the gpsrow constants: FormCreate writes them into
// column 0 and fitToTexts measures them.
const char* const RowCaptions[gpsrow::Count] = {
    "Correction Threshold", "GPS Time",  "PC Time",   "Time Difference (secs)",
    "Correction Count",     "Latitude",  "Longitude", "Maidenhead Grid",
};

// Gives the grid's editors the window's edit mask.
class MaskDelegate final : public QStyledItemDelegate {
public:
    // Parented to the grid, so the delegate is deleted with the grid.
    explicit MaskDelegate(GpsWindow& window) : QStyledItemDelegate(window.GRID), window_(window) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line editors take a mask; GRIDGetEditMask gives an empty mask, which means no mask,
        // for every cell but the threshold value.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setInputMask(window_.GRIDGetEditMask(index.column(), index.row()));
        return editor;
    }

private:
    GpsWindow& window_;
};

}  // namespace

QString MapSearchUrl(const QString& host, const QString& latitude, const QString& longitude)
{
    // A blank or whitespace-only host falls back to DefaultMapSearchHost.
    const QString h = host.trimmed().isEmpty() ? QLatin1String(DefaultMapSearchHost) : host.trimmed();
    // Each coordinate is encoded on its own and joined by "%2C+": "48.11717" and "-.12500" give
    // "...q=gps+location+48.11717%2C+-.12500&ie=utf-8&oe=utf-8".
    return QStringLiteral("https://") + h + QStringLiteral("/search?q=gps+location+") +
           QString::fromLatin1(QUrl::toPercentEncoding(latitude)) + QStringLiteral("%2C+") +
           QString::fromLatin1(QUrl::toPercentEncoding(longitude)) + QStringLiteral("&ie=utf-8&oe=utf-8");
}

GpsWindow::GpsWindow(Platform& platform, SerialPort& port, bool savedMonitoring, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), savedMonitoring_(savedMonitoring)
{
    initGpsResources();
    setObjectName(QStringLiteral("FKVGPS"));
    setWindowTitle(QStringLiteral("GPS"));
    // 334 by 271 is the least size; fitToTexts only ever grows it.
    setFixedSize(334, 271);

    GPS_enabled = new QCheckBox(QStringLiteral("Enable GPS monitoring"), this);
    GPS_enabled->setObjectName(QStringLiteral("GPS_enabled"));
    GPS_enabled->setGeometry(12, 10, 220, 22);

    status = new QLabel(QStringLiteral("GPS not connected"), this);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    QFont bold = status->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    status->setFont(bold);
    status->setGeometry(12, 36, 250, 24);
    // Gives the first text its red colour.
    setStatus(status->text(), GpsStatusColour::Red);

    GRID = new QTableWidget(gpsrow::Count, 2, this);
    GRID->setObjectName(QStringLiteral("GRID"));
    GRID->horizontalHeader()->hide();
    GRID->verticalHeader()->hide();
    // Two columns, the captions and the values; fitToTexts widens them to
    // what their texts need in the window's font.
    GRID->horizontalHeader()->setDefaultSectionSize(150);
    GRID->verticalHeader()->setDefaultSectionSize(24);
    GRID->verticalHeader()->setMinimumSectionSize(24);
    GRID->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GRID->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GRID->setSelectionMode(QAbstractItemView::SingleSelection);
    GRID->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Eight 24 px rows plus both frame edges, so that every row shows with the scroll bars off.
    GRID->setGeometry(12, 66, 310, gpsrow::Count * 24 + 2 * GRID->frameWidth());
    // Column 1 takes what column 0's 150 px leave inside the 310 px grid.
    GRID->horizontalHeader()->resizeSection(1, 310 - 150 - 2 * GRID->frameWidth());
    GRID->setItemDelegate(new MaskDelegate(*this));
    // The caption cells get the button background, which sets them apart from the values.
    const QBrush fixed = palette().button();
    for (int r = 0; r < gpsrow::Count; ++r) {
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem;
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            // Every cell is enabled, but only a cell GRIDSelectCell accepts (the threshold value)
            // can also be selected and edited.
            if (GRIDSelectCell(c, r))
                flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable;
            item->setFlags(flags);
            if (c == 0)
                item->setBackground(fixed);
            GRID->setItem(r, c, item);
        }
    }

    mapButton = new QToolButton(this);
    mapButton->setObjectName(QStringLiteral("AdvGDIPPicture1"));
    mapButton->setAutoRaise(true);
    mapButton->setIcon(QIcon(QStringLiteral(":/gps/map.svg")));
    mapButton->setIconSize(QSize(48, 48));
    mapButton->setToolTip(QStringLiteral("View on map"));
    mapButton->setCursor(Qt::PointingHandCursor);
    mapButton->setGeometry(268, 6, 54, 54);

    // Dereferences platform_.clock, so the platform must have a clock when the window is built.
    keeper_ = std::make_unique<GpsTimeKeeper>(port, *platform_.clock, *this);

    connect(GPS_enabled, &QCheckBox::clicked, this, &GpsWindow::GPS_enabledClick);
    connect(mapButton, &QToolButton::clicked, this, &GpsWindow::AdvGDIPPicture1Click);
    // FormCreate fills the captions before fitToTexts measures them in the grid.
    FormCreate();
    fitToTexts();
}

void GpsWindow::fitToTexts()
{
    // The sizes above are the least; the captions and the widest values a
    // receiver gives, in the window's font, decide the rest.
    const int frame = 2 * GRID->frameWidth();
    // One fixed time on the 28th, a day every month has, is formatted for each month, because the
    // short month names differ in width.
    QSize widestTime;
    for (int month = 1; month <= 12; ++month)
        widestTime = widestTime.expandedTo(cellSizeFor(
            GRID, FormatGpsTime(QDateTime(QDate(2088, month, 28), QTime(8, 8, 8, 888)))));
    QSize widestCaption;
    for (const char* caption : RowCaptions)
        widestCaption = widestCaption.expandedTo(cellSizeFor(GRID, QString::fromLatin1(caption)));
    // Each measure can only grow the least sizes: a caption 170 px wide makes column 0 170 px,
    // while one 140 px wide leaves it at 150.
    const int captions = std::max(150, widestCaption.width());
    const int values = std::max(310 - 150 - frame, widestTime.width());
    const int rowHeight = std::max({24, widestCaption.height(), widestTime.height()});
    GRID->horizontalHeader()->resizeSection(0, captions);
    GRID->horizontalHeader()->resizeSection(1, values);
    GRID->verticalHeader()->setMinimumSectionSize(rowHeight);
    GRID->verticalHeader()->setDefaultSectionSize(rowHeight);
    const QSize grid(captions + values + frame, gpsrow::Count * rowHeight + frame);

    // The box and the label grow to their size hints and never shrink.
    GPS_enabled->resize(GPS_enabled->sizeHint().expandedTo(GPS_enabled->size()));
    status->resize(std::max(status->width(), status->sizeHint().width()), std::max(status->height(), status->sizeHint().height()));
    // The grid stays 6 px below the status label, or at 66 px when that is lower.
    const int top = std::max(66, status->geometry().bottom() + 6);
    GRID->setGeometry(12, top, grid.width(), grid.height());
    const int width = std::max(334, GRID->geometry().right() + 1 + 12);
    // The map button keeps a 12 px margin from the window's right edge as the width grows.
    mapButton->move(width - 12 - mapButton->width(), mapButton->y());
    // 12 px right of the grid and 11 below it, as the least size has them.
    setFixedSize(width, std::max(271, GRID->geometry().bottom() + 1 + 11));
}

GpsWindow::~GpsWindow() = default;

void GpsWindow::FormCreate()
{
    for (int r = 0; r < gpsrow::Count; ++r)
        GRID->item(r, 0)->setText(QString::fromLatin1(RowCaptions[r]));
    // Matches the "99.999" mask, and GpsThreshold reads it as 0.1 seconds.
    setRow(gpsrow::Threshold, QStringLiteral("00.100"));
    // setChecked does not emit clicked, so restoring the saved setting raises no clock access
    // message.
    GPS_enabled->setChecked(savedMonitoring_);
}

bool GpsWindow::monitoringEnabled() const
{
    return GPS_enabled->isChecked();
}

QString GpsWindow::thresholdText() const
{
    return row(gpsrow::Threshold);
}

void GpsWindow::setStatus(const QString& text, GpsStatusColour colour)
{
    status->setText(text);
    QPalette p = status->palette();
    // GpsStatusColour::Green shows as dark green; any other colour shows as red.
    p.setColor(QPalette::WindowText, colour == GpsStatusColour::Green ? QColor(Qt::darkGreen) : QColor(Qt::red));
    status->setPalette(p);
}

void GpsWindow::setRow(int r, const QString& value)
{
    // A row with no item in column 1 is ignored here, and row() gives an empty text for it.
    if (QTableWidgetItem* item = GRID->item(r, 1))
        item->setText(value);
}

QString GpsWindow::row(int r) const
{
    const QTableWidgetItem* item = GRID->item(r, 1);
    return item ? item->text() : QString();
}

void GpsWindow::GPS_enabledClick()
{
    // Only ticking the box checks clock access; unticking it does nothing here.
    if (GPS_enabled->isChecked())
        CheckClockAccess(*platform_.clock, *platform_.dialogs, this);
}

QString GpsWindow::GRIDGetEditMask(int col, int r) const
{
    // For example "12.345" fits the threshold cell; every other cell gets no mask.
    return col == 1 && r == gpsrow::Threshold ? QStringLiteral("99.999") : QString();
}

bool GpsWindow::GRIDSelectCell(int col, int r) const
{
    return r == gpsrow::Threshold && col == 1;
}

void GpsWindow::AdvGDIPPicture1Click()
{
    // The host is asked at each click; when mapSearchHost is unset an empty host is passed, which
    // selects the default one.
    const QString url = MapSearchUrl(mapSearchHost ? mapSearchHost() : QString(), row(gpsrow::Latitude),
                                     row(gpsrow::Longitude));
    // When the launcher refuses the address, an error box shows the address it tried.
    if (!platform_.launcher->openUrl(url))
        platform_.dialogs->show(this, QStringLiteral("Unable to open ") + url, mb::Ok | mb::IconError);
}

}  // namespace qvn::caldera
