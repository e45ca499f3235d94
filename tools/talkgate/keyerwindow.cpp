/*
 * Builds the voice keying window and forwards its clicks and keys to keyer_, a TalkgateKeyer.
 * Three message rows (F label, send button, title, wave file, browse, record, play), the Setup
 * button, the two device lists, a STOP button and the run-on-boot box all sit in one body widget
 * inside a scroll area that never scrolls. The window's fixed size shows either the body's left,
 * compact part or all of it. Signals from keyer_ colour the send buttons and show the row icons
 * and STOP. Settings load at construction and are saved when the setup part is closed and when the
 * window closes; a close waits until playback or recording has ended.
 */
#include "tools/talkgate/keyerwindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>

#include "common/folders.h"
#include "platform/firstframe.h"
#include "platform/audio/audiosystem.h"
#include "platform/dialogs.h"
#include "platform/files/savefile.h"
#include "platform/files/userfolders.h"
#include "platform/tasks.h"
#include "platform/widgets/devicecombo.h"
#include "tools/talkgate/talkgatesettings.h"
#include "tools/vantor/unitprotocol.h"

namespace qvn::talkgate {

namespace {

// The body is never made lower than this, so the window keeps it as its height too.
constexpr int WindowHeight = 200;  // the least height
// Milliseconds to the first poll; Timer1Timer switches the timer to PollInterval after that first
// tick.
constexpr int FirstPoll = 500;
constexpr int PollInterval = 5000;

// The record and play pictures, drawn here.
QIcon pictureIcon(bool record)
{
    // A 24×24 transparent pixmap: record is a red circle with a radial shade, play a green
    // triangle pointing right with a vertical shade.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    if (record) {
        QRadialGradient g(QPointF(9, 9), 12);
        g.setColorAt(0, QColor(255, 120, 120));
        g.setColorAt(1, QColor(190, 0, 0));
        p.setBrush(g);
        p.drawEllipse(QRectF(3, 3, 18, 18));
    } else {
        QLinearGradient g(0, 0, 0, 24);
        g.setColorAt(0, QColor(120, 230, 120));
        g.setColorAt(1, QColor(0, 140, 0));
        p.setBrush(g);
        QPainterPath path;
        path.moveTo(6, 3);
        path.lineTo(21, 12);
        path.lineTo(6, 21);
        path.closeSubpath();
        p.drawPath(path);
    }
    return QIcon(pm);
}

// The width a push button needs for its text and the style's margins,
// without the least width some styles give every push button.
int textWidthOf(QPushButton* button)
{
    // Asking the style for the size of a 2000-wide content gives 2000 plus the margins, because
    // any least button width is far below that; subtracting 2000 leaves the margins alone, e.g.
    // 2016 - 2000 = 16, plus a text 40 wide gives 56.
    button->ensurePolished();  // the style sheet's font
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QSize big(2000, 1000);
    const int margins =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, big, button).width() - big.width();
    return button->fontMetrics().horizontalAdvance(button->text()) + margins;
}

}  // namespace

// The data folder holds the settings file; the documents folder is handed to LoadTalkgateSettings.
TalkgateFolders TalkgateFolders::standard()
{
    return {GetDataFolder(), userDocumentsFolder()};
}

// Builds every control, wires it to keyer_, and ends with FormCreate, which loads the settings and
// delays the device list and polling until the first frame.
KeyerWindow::KeyerWindow(vantor::UnitPort& port, MessageBus& bus, AudioSystem& audio, Dialogs& dialogs,
                       TaskScheduler& tasks, TalkgateFolders folders, QWidget* parent)
    : QWidget(parent), keyer_(port, bus, audio, dialogs), dialogs_(dialogs), audio_(audio),
      tasks_(tasks), folders_(std::move(folders))
{
    setObjectName(QStringLiteral("Ftalkgate"));
    setWindowTitle(QStringLiteral("VanTor Voice Keying"));
    // The window itself must be able to take focus: in the compact layout F1–F3 reach
    // keyPressEvent through it.
    setFocusPolicy(Qt::StrongFocus);

    // Every control lies in one body as wide as the full layout: the compact
    // window is a view on its left part, the message buttons and "Setup".
    // The view never scrolls. Widths and heights given here are least
    // sizes; the texts decide the rest.
    auto* view = new QAbstractScrollArea(this);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->viewport()->setAutoFillBackground(false);  // the window's shading shows through
    auto* viewLayout = new QVBoxLayout(this);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(view);
    // The body is a child of the viewport but in no layout there, so its fixed size can run past
    // the view; the window's width decides how much of it shows.
    body = new QWidget(view->viewport());
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(8, 12, 8, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(8);
    // Column 0 holds the F labels, column 1 the send buttons, column 2 the stretching gap and
    // column 3 the setup fields.
    grid->setColumnMinimumWidth(0, 22);
    grid->setColumnStretch(2, 1);
    // The gap between the compact part and the setup fields.
    grid->setColumnMinimumWidth(2, 14);
    // Controls that come and go keep their place in the row.
    const auto keepPlace = [](QWidget* w) {
        // Without this a hidden record, play or STOP button would give up its space and the
        // controls after it would move.
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    };
    const auto atLeast = [](QWidget* w, int width, int height) {
        // The given sizes are only floors: a text or font needing more still gets it through
        // minimumSizeHint.
        w->setMinimumSize(QSize(width, height).expandedTo(w->minimumSizeHint()));
    };

    QFont rowFont = font();
    rowFont.setBold(true);
    // Row index i stands for message n = i + 1 in every handler below, which all take the 1-based
    // number.
    for (int i = 0; i < 3; ++i) {
        const QString num = QString::number(i + 1);

        auto* label = new QLabel(QStringLiteral("F") + num, body);
        label->setFont(rowFont);
        rowLabels[size_t(i)] = label;

        auto* but = new QPushButton(body);
        but->setObjectName(QStringLiteral("but") + num);
        atLeast(but, 170, 30);
        but->setFocusPolicy(Qt::NoFocus);
        buts[size_t(i)] = but;
        setButtonColor(i + 1, IdleButtonColor);
        connect(but, &QPushButton::clicked, this, [this, i] { butClick(i + 1); });

        auto* title = new QLineEdit(body);
        title->setObjectName(QStringLiteral("title") + num);
        atLeast(title, 150, 26);
        // Editing a title relabels its send button at once through textChanged.
        titles[size_t(i)] = title;
        // title1Change ... title3Change
        connect(title, &QLineEdit::textChanged, this, [this, i](const QString& t) { buts[size_t(i)]->setText(t); });

        auto* wav = new QLineEdit(body);
        wav->setObjectName(QStringLiteral("wav") + num);
        atLeast(wav, 220, 26);
        wavs[size_t(i)] = wav;

        auto* browse = new QToolButton(body);
        browse->setText(QStringLiteral("..."));
        atLeast(browse, 26, 26);
        wavBrowse[size_t(i)] = browse;
        connect(browse, &QToolButton::clicked, this, [this, i] { wavBrowseClick(i + 1); });

        // AdvGDIPPicture1/3/6 record, 2/4/5 play.
        static const char* const recordNames[] = {"AdvGDIPPicture1", "AdvGDIPPicture3", "AdvGDIPPicture6"};
        // Record and play buttons are numbered out of row order, so each row takes its name from
        // these tables.
        static const char* const playNames[] = {"AdvGDIPPicture2", "AdvGDIPPicture4", "AdvGDIPPicture5"};
        auto* rec = new QToolButton(body);
        rec->setObjectName(QLatin1String(recordNames[i]));
        rec->setToolTip(QStringLiteral("Record"));
        rec->setIcon(pictureIcon(true));
        rec->setIconSize(QSize(24, 24));
        rec->setAutoRaise(true);
        rec->setFixedSize(28, 28);
        keepPlace(rec);
        recordPictures[size_t(i)] = rec;
        // Recording and playing act on the file named in the same row's wave field.
        connect(rec, &QToolButton::clicked, this, [this, i] { RecordPictureClick(i + 1); });

        auto* play = new QToolButton(body);
        play->setObjectName(QLatin1String(playNames[i]));
        play->setToolTip(QStringLiteral("Play"));
        play->setIcon(pictureIcon(false));
        play->setIconSize(QSize(24, 24));
        play->setAutoRaise(true);
        play->setFixedSize(28, 28);
        keepPlace(play);
        playPictures[size_t(i)] = play;
        connect(play, &QToolButton::clicked, this, [this, i] { PlayPictureClick(i + 1); });

        // The wave field takes the row's spare width (stretch 1); the fixed spacings keep the
        // row's icons close together.
        auto* fields = new QHBoxLayout;
        fields->setSpacing(0);
        fields->addWidget(title);
        fields->addSpacing(8);
        fields->addWidget(wav, 1);
        fields->addSpacing(2);
        fields->addWidget(browse);
        fields->addSpacing(8);
        fields->addWidget(rec);
        fields->addSpacing(4);
        fields->addWidget(play);
        grid->addWidget(label, i, 0);
        grid->addWidget(but, i, 1);
        grid->addLayout(fields, i, 3);
    }

    // The button's text doubles as the layout state: fullLayout reads it, so it must change
    // together with setLayoutWidth.
    setupButton = new QPushButton(QStringLiteral("Setup"), body);
    setupButton->setObjectName(QStringLiteral("AdvGlassButton4"));
    atLeast(setupButton, 170, 30);
    setupButton->setFocusPolicy(Qt::NoFocus);
    connect(setupButton, &QPushButton::clicked, this, &KeyerWindow::AdvGlassButton4Click);

    auto* recordLabel = new QLabel(QStringLiteral("Record:"), body);
    smdevices = new DeviceCombo(body);
    smdevices->setObjectName(QStringLiteral("smdevices"));
    // As wide as the row gives: a longer name shows with its middle left
    // out, whole in its tool tip and in the open list.
    smdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    atLeast(smdevices, 150, 26);
    // activated fires only on a user's choice, not on setCurrentIndex in listDevices, so the
    // choice made there is not sent back to the keyer.
    connect(smdevices, &QComboBox::activated, this,
            [this](int) { keyer_.capture().setDevice(smdevices->currentText()); });

    auto* playLabel = new QLabel(QStringLiteral("Playback:"), body);
    sdevices = new DeviceCombo(body);
    sdevices->setObjectName(QStringLiteral("sdevices"));
    // As wide as the row gives: a longer name shows with its middle left
    // out, whole in its tool tip and in the open list.
    sdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    atLeast(sdevices, 150, 26);
    connect(sdevices, &QComboBox::activated, this,
            [this](int) { keyer_.output().setDevice(sdevices->currentText()); });

    recordbut = new QPushButton(QStringLiteral("STOP"), body);
    recordbut->setObjectName(QStringLiteral("recordbut"));
    recordbut->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #c00000; font-weight: bold; }"));
    // Sized by its own text and margins so the style's wide least push-button width does not
    // apply; 52 pixels is the floor.
    recordbut->setMinimumSize(std::max(52, textWidthOf(recordbut)), 26);
    keepPlace(recordbut);
    // Stays hidden until keyer_ reports a recording through recordingChanged; keepPlace keeps its
    // space meanwhile.
    recordbut->hide();
    connect(recordbut, &QPushButton::clicked, this, &KeyerWindow::recordbutClick);

    auto* devices = new QHBoxLayout;
    devices->setSpacing(0);
    devices->addWidget(recordLabel);
    devices->addWidget(smdevices);
    devices->addSpacing(10);
    devices->addWidget(playLabel);
    devices->addWidget(sdevices);
    devices->addSpacing(6);
    devices->addWidget(recordbut);
    devices->addStretch(1);
    grid->addWidget(setupButton, 3, 1);
    grid->addLayout(devices, 3, 3);
    grid->setRowMinimumHeight(3, 30);

    runonboot = new QCheckBox(QStringLiteral("Run on boot up"), body);
    runonboot->setObjectName(QStringLiteral("runonboot"));
    connect(runonboot, &QCheckBox::clicked, this, &KeyerWindow::runonbootClick);
    grid->addWidget(runonboot, 4, 3);
    // The window follows its body's layout (a font, a control shown).
    body->installEventFilter(this);

    // Created here but started only after the first frame, with FirstPoll as its first interval.
    pollTimer = new QTimer(this);
    pollTimer->setInterval(FirstPoll);
    connect(pollTimer, &QTimer::timeout, this, &KeyerWindow::Timer1Timer);

    // The keyer asks for a message's file by its 1-based number and gets that row's wave field
    // text as it stands.
    keyer_.messageFile = [this](int n) { return wavs[size_t(n - 1)]->text(); };
    connect(&keyer_, &TalkgateKeyer::transmitting, this,
            [this](int n, bool on) { setButtonColor(n, on ? TransmitButtonColor : IdleButtonColor); });
    connect(&keyer_, &TalkgateKeyer::rowIconsVisible, this, [this](bool v) { v ? ShowRowIcons() : HideRowIcons(); });
    connect(&keyer_, &TalkgateKeyer::recordingChanged, recordbut, &QWidget::setVisible);
    // When a close was put off by closeEvent, it is tried again on the next pass of the event
    // loop, after the keyer's handler has returned; by then the keyer is idle and closeEvent saves
    // and accepts.
    connect(&keyer_, &TalkgateKeyer::finished, this, [this] {
        if (closePending_)
            QTimer::singleShot(0, this, &QWidget::close);
    });

    FormCreate();
}

KeyerWindow::~KeyerWindow() = default;

// Starts in the compact layout, then applies saved settings, which may move the window.
void KeyerWindow::FormCreate()
{
    DebugPrint(QStringLiteral("Waiting for ") + QLatin1String(vantor::TalkgateMessageName));
    setLayoutWidth(CompactWidth);
    LoadSettings();
    // The sound devices are listed once the window is on the screen: listing
    // them starts the sound system, which the window need not wait for. The
    // unit is polled from then on.
    afterFirstFrame(*this, [this] {
        // Runs once, so the lists are filled only once.
        listDevices();
        keyer_.PollPause = 0;
        pollTimer->start();
    });
}

// Each list is filled from the audio system and set to the entry the keyer chooses for it, by its
// index in that list.
void KeyerWindow::listDevices()
{
    const QStringList inputs = audio_.inputDevices();
    smdevices->addItems(inputs);
    smdevices->setCurrentIndex(keyer_.chooseCaptureDevice(inputs).listIndex);

    const QStringList outputs = audio_.outputDevices();
    sdevices->addItems(outputs);
    sdevices->setCurrentIndex(keyer_.chooseOutputDevice(outputs).listIndex);
}

// n is 1-based; the colour value is turned into a style sheet colour through ColorOf, replacing
// the button's whole style sheet.
void KeyerWindow::setButtonColor(int n, unsigned tcolor)
{
    buts[size_t(n - 1)]->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid #4a6f9c; border-radius: 4px; font-weight: bold; }")
            .arg(ColorOf(tcolor).name()));
}

// Any text but "Setup" means the full layout is showing.
bool KeyerWindow::fullLayout() const
{
    return setupButton->text() != QLatin1String("Setup");
}

// Only CompactWidth selects the compact view; any other width shows the whole body.
void KeyerWindow::setLayoutWidth(int width)
{
    compact_ = width == CompactWidth;
    fitToBody();
    // The setup fields lie outside the compact window: typing must not go there.
    if (compact_)
        setFocus();
}

// The body is set to at least FullWidth × WindowHeight, grown to what its layout needs; activate
// places the children now, so the first title field's x is current. The compact window ends there:
// with titles[0] at x = 214 and CompactWidth smaller, it is 214 wide.
void KeyerWindow::fitToBody()
{
    auto* layout = body->layout();
    body->setFixedSize(QSize(FullWidth, WindowHeight).expandedTo(layout->totalMinimumSize()));
    layout->activate();
    // The compact window ends where the setup fields begin.
    const int compactWidth = std::max(CompactWidth, titles[0]->x());
    setFixedSize(compact_ ? compactWidth : body->width(), body->height());
}

// A LayoutRequest from the body (a font changed, a control shown or hidden) refits the body and
// the window.
bool KeyerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body && event->type() == QEvent::LayoutRequest)
        fitToBody();
    return QWidget::eventFilter(watched, event);
}

// A file error and a folder error are each shown in their own dialog, and loading goes on with
// what came back.
void KeyerWindow::LoadSettings()
{
    const QString file = folders_.dataFolder + QLatin1String(SettingsFileName);
    QString error;
    QString folderError;
    const TalkgateSettings s =
        LoadTalkgateSettings(file, folders_.documentsFolder, folders_.dataFolder, &error, &folderError);
    if (!error.isEmpty())
        dialogs_.show(this, cannotCreateFileText(file, error), mb::Ok | mb::IconError);
    if (!folderError.isEmpty())
        dialogs_.show(this, folderError, mb::Ok | mb::IconError);
    for (int i = 0; i < 3; ++i) {
        titles[size_t(i)]->setText(s.titles[size_t(i)]);
        // Set directly as well as through textChanged, which does not fire when the text is
        // unchanged.
        buts[size_t(i)]->setText(s.titles[size_t(i)]);
        wavs[size_t(i)]->setText(s.files[size_t(i)]);
    }
    move(s.left, s.top);
    defaultDir = s.defaultDir;
    keyer_.saveFolder = defaultDir;
    // Run on boot is read from the task scheduler, not from the settings file.
    runonboot->setChecked(tasks_.hasTask(QLatin1String(StartupEntryName)));
}

// Writes titles, wave files and position; defaultDir is not taken from the window.
void KeyerWindow::SaveSettings()
{
    TalkgateSettings s;
    for (int i = 0; i < 3; ++i) {
        s.titles[size_t(i)] = titles[size_t(i)]->text();
        s.files[size_t(i)] = wavs[size_t(i)]->text();
    }
    // In the full layout the window sits at x = 100, so the compact position saved on entering it
    // is written instead.
    s.left = fullLayout() ? CompactLeft : x();
    s.top = y();
    // A failed save is told, with the file and the reason; nothing of it
    // reached the file.
    const QString file = folders_.dataFolder + QLatin1String(SettingsFileName);
    QString error;
    if (!SaveTalkgateSettings(file, s, folders_.dataFolder, &error))
        dialogs_.show(this, cannotCreateFileText(file, error), mb::Ok | mb::IconError);
}

void KeyerWindow::HideRowIcons()
{
    for (int i = 0; i < 3; ++i) {
        recordPictures[size_t(i)]->hide();
        playPictures[size_t(i)]->hide();
    }
}

void KeyerWindow::ShowRowIcons()
{
    for (int i = 0; i < 3; ++i) {
        recordPictures[size_t(i)]->show();
        playPictures[size_t(i)]->show();
    }
}

// The first tick comes FirstPoll after the start; every later one comes PollInterval apart.
void KeyerWindow::Timer1Timer()
{
    pollTimer->setInterval(PollInterval);
    keyer_.Timer1Timer();
}

void KeyerWindow::butClick(int n)
{
    keyer_.TransmitMessage(wavs[size_t(n - 1)]->text(), n);
}

// F1 to F3 send messages 1 to 3: Key_F2 - Key_F1 + 1 = 2.
void KeyerWindow::FormKeyDown(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F3)
        butClick(key - Qt::Key_F1 + 1);
}

// F keys the focused control ignores send a message; every other key goes to QWidget.
void KeyerWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused control leaves unhandled come here.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F3) {
        FormKeyDown(event->key());
        return;
    }
    QWidget::keyPressEvent(event);
}

// The row's field is set from file once RecordMessage has returned.
void KeyerWindow::RecordPictureClick(int n)
{
    QString file = wavs[size_t(n - 1)]->text();
    keyer_.RecordMessage(file, this);
    wavs[size_t(n - 1)]->setText(file);
}

void KeyerWindow::PlayPictureClick(int n)
{
    keyer_.PreviewMessage(wavs[size_t(n - 1)]->text());
}

void KeyerWindow::recordbutClick()
{
    keyer_.stopRecording();
}

// The dialog opens in defaultDir when the field is empty, otherwise in the folder of the file
// named there; a cancelled dialog returns an empty name and the field is left alone.
void KeyerWindow::wavBrowseClick(int n)
{
    QLineEdit* field = wavs[size_t(n - 1)];
    const QString start = field->text().isEmpty() ? defaultDir : QFileInfo(field->text()).path();
    QString chosen = dialogs_.openFileName(this, QString(), start, WavFilterForDialog());
    if (chosen.isEmpty())
        return;
    // The chosen name gets the wave extension through WithWavExtension before it is shown.
    field->setText(WithWavExtension(chosen));
}

// Switches layouts. Leaving the full layout returns to the saved compact position and saves;
// entering it remembers the compact x in CompactLeft and moves the wider window to x = 100.
void KeyerWindow::AdvGlassButton4Click()
{
    if (fullLayout()) {
        setLayoutWidth(CompactWidth);
        setupButton->setText(QStringLiteral("Setup"));
        move(CompactLeft, y());
        SaveSettings();
    } else {
        setLayoutWidth(FullWidth);
        setupButton->setText(QStringLiteral("<< Normal"));
        CompactLeft = x();
        move(100, y());
    }
}

// Unticking removes the startup task; ticking makes one, running this program with no arguments,
// only when none by that name exists.
void KeyerWindow::runonbootClick()
{
    const QString name = QLatin1String(StartupEntryName);
    if (!runonboot->isChecked()) {
        tasks_.deleteTask(name);
    } else if (!tasks_.hasTask(name)) {
        // Errors are ignored.
        tasks_.createLogonTask(name, QApplication::applicationFilePath(), {});
    }
}

// An ignored close leaves the window open; the keyer's finished signal closes it later through
// closePending_.
void KeyerWindow::closeEvent(QCloseEvent* event)
{
    // A transmission, preview or recording waits inside this window's
    // handlers: end it first and close once it has returned.
    if (keyer_.PlaybackBusy || keyer_.isRecording()) {
        closePending_ = true;
        keyer_.abortPlayback();
        keyer_.stopRecording();
        event->ignore();
        return;
    }
    SaveSettings();
    pollTimer->stop();
    event->accept();
}

void KeyerWindow::paintEvent(QPaintEvent*)
{
    // Shaded blue background.
    QPainter p(this);
    // Top-to-bottom gradient over the whole window, pale blue to darker blue; the view's viewport
    // does not fill its background, so it shows behind the controls.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xDC, 0xEA, 0xFA));
    g.setColorAt(1, QColor(0x8F, 0xB4, 0xE3));
    p.fillRect(rect(), g);
}

}  // namespace qvn::talkgate
