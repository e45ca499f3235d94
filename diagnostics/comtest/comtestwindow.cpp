/*
 * Builds the COM test dialog around a ComTestSession. It holds a black read-only terminal pane
 * that still forwards typed characters, the DTR/RTS buttons, the modem-line LEDs, the baud box,
 * the Echo/Hex/Log boxes and the Yaesu and Icom buttons. The constructor wires the session's hooks
 * to the pane and the address picker, and each control to a handler that mostly hands the session
 * a value or a click. A 500 ms timer polls the modem lines and puts focus back on the terminal.
 * OpenComTest opens the port and runs the window modally, and done() refuses to close while a
 * query waits.
 */
#include "diagnostics/comtest/comtestwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "diagnostics/comtest/comwidgets.h"
#include "diagnostics/comtest/civaddressdialog.h"
#include "diagnostics/settings/calsettings.h"
#include "common/devicemanager.h"
#include "common/folders.h"
#include "platform/bundle.h"
#include "platform/serial/serialport.h"

namespace qvn::caldera {

namespace {

QString settingsPath()
{
    // The window's place is kept in the ini file in the maker data folder. FormCreate reads it and
    // FormClose writes it.
    return GetMakerDataFolder() + QLatin1String(kExecutableIniName);
}

QColor colourOf(TermColour c)
{
    switch (c) {
    case TermColour::Lime: return QColor(0, 255, 0);
    case TermColour::White: return QColor(255, 255, 255);
    case TermColour::Red: return QColor(255, 0, 0);
    case TermColour::Silver: return QColor(192, 192, 192);
    }
    // Reached only for a value outside the four enumerators.
    return Qt::white;
}

}  // namespace

// --- terminal pane -------------------------------------------------------

TerminalEdit::TerminalEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    // Read-only keeps typed keys out of the document; keyPressEvent sends them to the port
    // instead.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // Tab moves focus out of the pane instead of being typed.
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::white);
    setPalette(p);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(f);
}

void TerminalEdit::appendText(const QColor& colour, const QByteArray& text)
{
    // Plain characters only: the bytes as Latin-1, line ends made breaks.
    QString shown;
    shown.reserve(text.size());
    for (char b : text) {
        // lastWasCr_ lasts across calls, so a CR ending one chunk and an LF starting the next make
        // one break. "\r\n" gives one break, "\n\r" two and a lone "\n" one.
        if (b == '\r') {
            shown += QChar('\n');
            lastWasCr_ = true;
        } else if (b == '\n') {
            if (!lastWasCr_)
                shown += QChar('\n');
            lastWasCr_ = false;
        } else {
            // Each byte maps to the Latin-1 character of the same value.
            shown += QChar(quint8(b));
            lastWasCr_ = false;
        }
    }
    QTextCharFormat format;
    format.setForeground(colour);
    // Text is inserted at the document end, not at the user's cursor or selection, and then
    // scrolled into view.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown, format);
    setTextCursor(end);
    ensureCursorVisible();
}

void TerminalEdit::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    const bool alt = e->modifiers() & Qt::AltModifier;
    // Keys without text (arrows, Page Up), Alt chords and Tab keep their usual selection,
    // scrolling and focus behaviour.
    if (text.isEmpty() || alt || e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // The key is accepted so it goes no further up, and each character of its text goes to the
    // port on its own.
    e->accept();
    if (typed)
        for (QChar c : text)
            typed(c);
}

// --- baud box ------------------------------------------------------------

void BaudCombo::showPopup()
{
    // The hook is told before the list shows and after it hides, so BaudListOpen covers the whole
    // time the list is open.
    if (listOpen)
        listOpen(true);
    QComboBox::showPopup();
}

void BaudCombo::hidePopup()
{
    QComboBox::hidePopup();
    if (listOpen)
        listOpen(false);
}

// --- window --------------------------------------------------------------

ComTestWindow::ComTestWindow(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform),
      session_(std::make_unique<ComTestSession>(platform.serial->create(), *platform.dialogs))
{
    setObjectName(QStringLiteral("fkvctest"));
    setWindowTitle(QStringLiteral("Com Port Test"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    terminal = new TerminalEdit(this);
    terminal->setObjectName(QStringLiteral("edit1"));
    layout->addWidget(terminal, 1);

    controlPanel = new QWidget(this);
    controlPanel->setObjectName(QStringLiteral("Panel1"));
    controlPanel->setFixedHeight(54);
    layout->addWidget(controlPanel);

    auto* grid = new QGridLayout(controlPanel);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    mdtr = new PowerButton(QStringLiteral("DTR"), controlPanel);
    mdtr->setObjectName(QStringLiteral("mdtr"));
    mrts = new PowerButton(QStringLiteral("RTS"), controlPanel);
    mrts->setObjectName(QStringLiteral("mrts"));
    grid->addWidget(mdtr, 0, 0);
    grid->addWidget(mrts, 1, 0);

    mcts = new CheckLed(QStringLiteral("CTS"), controlPanel);
    mcts->setObjectName(QStringLiteral("mcts"));
    mdsr = new CheckLed(QStringLiteral("DSR"), controlPanel);
    mdsr->setObjectName(QStringLiteral("mdsr"));
    mdcd = new CheckLed(QStringLiteral("DCD"), controlPanel);
    mdcd->setObjectName(QStringLiteral("mdcd"));
    mri = new CheckLed(QStringLiteral("RI   "), controlPanel);
    mri->setObjectName(QStringLiteral("mri"));
    grid->addWidget(mcts, 0, 1);
    grid->addWidget(mdsr, 1, 1);
    grid->addWidget(mdcd, 0, 2);
    grid->addWidget(mri, 1, 2);

    mbaud = new BaudCombo(controlPanel);
    mbaud->setObjectName(QStringLiteral("mbaud"));
    // Editable so that any rate can be typed; NoInsert keeps typed rates out of the list.
    mbaud->setEditable(true);
    mbaud->setInsertPolicy(QComboBox::NoInsert);
    mbaud->addItems({QStringLiteral("300"), QStringLiteral("1200"), QStringLiteral("2400"),
                     QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                     QStringLiteral("38400"), QStringLiteral("115200")});
    mbaud->setCurrentText(QStringLiteral("9600"));
    mbaud->setMinimumContentsLength(6);
    grid->addWidget(mbaud, 0, 3);

    cecho = new QCheckBox(QStringLiteral("Echo"), controlPanel);
    cecho->setObjectName(QStringLiteral("cecho"));
    chex = new QCheckBox(QStringLiteral("Hex"), controlPanel);
    chex->setObjectName(QStringLiteral("chex"));
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(8);
    boxes->addWidget(cecho);
    boxes->addWidget(chex);
    grid->addLayout(boxes, 1, 3);

    logon = new QCheckBox(QStringLiteral("Log Data"), controlPanel);
    logon->setObjectName(QStringLiteral("logon"));
    grid->addWidget(logon, 0, 4);

    yaesuButton = new QPushButton(QStringLiteral("Yaesu"), controlPanel);
    yaesuButton->setObjectName(QStringLiteral("Button1"));
    icomButton = new QPushButton(QStringLiteral("Icom"), controlPanel);
    icomButton->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {yaesuButton, icomButton}) {
        // Neither button becomes the dialog's default, so Enter (for example when finishing a
        // typed baud rate) presses no query button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // A right-click on the Icom button runs a Yaesu query that skips the busy check.
    icomButton->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(yaesuButton, 0, 5);
    grid->addWidget(icomButton, 1, 5);
    grid->setColumnStretch(4, 1);

    modemLineTimer = new QTimer(this);
    modemLineTimer->setInterval(500);

    resize(516, 241);

    // The session's side of the window.
    ComTestSession& s = *session_;
    s.dialogParent = this;
    s.display = [this](TermColour c, const QByteArray& t) { showText(c, t); };
    // The window's own pickCivAddress hook wins when it is set; otherwise the address dialog is
    // shown.
    s.pickCivAddress = [this] { return pickCivAddress ? pickCivAddress() : PickCivAddress(this); };
    // setChecked does not emit clicked, so unchecking the box here does not run logonClick.
    s.logStopped = [this] { logon->setChecked(false); };

    terminal->typed = [this](QChar c) { edit1KeyPress(c); };
    mbaud->listOpen = [this](bool open) { BaudListOpen = open; };
    // A rate picked from the list applies at once; a typed one when the
    // user finishes it (Enter or leaving the box), never digit by digit.
    connect(mbaud, &QComboBox::textActivated, this, [this] { mbaudChange(); });
    connect(mbaud->lineEdit(), &QLineEdit::editingFinished, this, [this] { mbaudChange(); });
    connect(mdtr, &QAbstractButton::clicked, this, [this] { mdtrClick(); });
    connect(mrts, &QAbstractButton::clicked, this, [this] { mrtsClick(); });
    // The two boxes only set the session's flags, which take effect on the next key or received
    // chunk.
    connect(cecho, &QCheckBox::toggled, this, [this](bool on) { session_->Echo = on; });
    connect(chex, &QCheckBox::toggled, this, [this](bool on) { session_->Hex = on; });
    // clicked, not toggled: only the user's click starts or ends the log, never the setChecked
    // calls elsewhere.
    connect(logon, &QCheckBox::clicked, this, [this] { logonClick(); });
    connect(yaesuButton, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(icomButton, &QPushButton::clicked, this, [this] {
        // The Control state is read at the moment the click is handled.
        Button2Click(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    });
    connect(icomButton, &QWidget::customContextMenuRequested, this, [this] { Button2ContextPopup(); });
    // Modem-line changes update the LEDs at once; the timer polls them as well.
    connect(&s.port(), &SerialPort::modemLinesChanged, this, [this] { ComPortTriggerModemStatus(); });
    connect(modemLineTimer, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // FormCreate places the window before the timer starts.
    FormCreate();
    modemLineTimer->start();
}

ComTestWindow::~ComTestWindow() = default;

void ComTestWindow::FormCreate()
{
    // Centred on the owner (or the screen), unless a place was saved.
    QRect owner;
    if (QWidget* p = parentWidget())
        owner = p->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        owner = screen->availableGeometry();
    // Centring uses the present size. The rect returned by the load below then sets both place and
    // size.
    if (owner.isValid())
        move(owner.center() - QPoint(width() / 2, height() / 2));
    // The centred place and size go to the load as the current rect.
    const WindowRect current{y(), x(), width(), height()};
    const WindowRect r = loadComTestWindowRect(settingsPath(), current);
    move(r.left, r.top);
    resize(r.width, r.height);
    // A fresh window starts with no query waiting and the baud list closed.
    session_->YaesuBusy = false;
    session_->IcomBusy = false;
    BaudListOpen = false;
}

bool ComTestWindow::OpenPort(int n)
{
    // A new port starts with no known address, so the first Icom click broadcasts.
    session_->CivAddress = NoCivAddress;
    // A baud box text that is no number gives 0, which leaves the port's rate as it is.
    if (!session_->Open(n, StrToIntOrZero(mbaud->currentText())))
        return false;
    // The buttons show the lines as the port reports them after opening, which Open has set low.
    mdtr->setChecked(session_->port().dtr());
    mrts->setChecked(session_->port().rts());
    ComPortTriggerModemStatus();
    focusTerminal();
    setWindowTitle(QStringLiteral("COM%1 Port Test").arg(n));
    return true;
}

void ComTestWindow::done(int r)
{
    // No closing while a query waits for its reply inside a handler.
    if (session_->Waiting())
        return;
    // done can run more than once; closed_ limits FormClose to the first call.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QDialog::done(r);
}

void ComTestWindow::FormClose()
{
    modemLineTimer->stop();
    session_->Close();
    // Unchecked before the log ends. clicked is not emitted, so logonClick does not run again.
    logon->setChecked(false);
    session_->EndLog();
    QString error;
    // The rect is passed with y() first, in the same order as in FormCreate.
    if (!saveComTestWindowRect(settingsPath(), {y(), x(), width(), height()}, &error))
        platform_.dialogs->show(this, error, mb::Ok | mb::IconError);
}

void ComTestWindow::focusTerminal()
{
    terminal->setFocus();
}

void ComTestWindow::Timer1Timer()
{
    ComPortTriggerModemStatus();
    // Focus goes back to the terminal, but not away from the baud box while
    // the user is in it: what is typed there must never reach the port.
    const bool inBaudBox = mbaud->hasFocus() || mbaud->lineEdit()->hasFocus();
    // Focus stays in the baud box while its list is open or it has focus, so digits typed there go
    // to the box.
    if (!BaudListOpen && !inBaudBox)
        focusTerminal();
}

void ComTestWindow::ComPortTriggerModemStatus()
{
    SerialPort& p = session_->port();
    mcts->setChecked(p.cts());
    mdsr->setChecked(p.dsr());
    mdcd->setChecked(p.dcd());
    mri->setChecked(p.ri());
}

void ComTestWindow::mbaudChange()
{
    const QString text = mbaud->currentText().trimmed();
    const qint32 current = session_->port().lineSettings().baud;
    // The same rate as the port's changes nothing, as when editingFinished follows a rate already
    // picked from the list.
    if (text == QString::number(current)) {
        focusTerminal();
        return;
    }
    const std::optional<qint32> baud = ParseBaudRate(text);
    if (!baud) {
        // The rate in use stays, and so does the box's text of it.
        mbaud->setCurrentText(QString::number(current));
        platform_.dialogs->show(this, InvalidBaudRateText(text), mb::Ok | mb::IconError);
        focusTerminal();
        return;
    }
    session_->SetBaud(*baud);
    focusTerminal();
}

void ComTestWindow::mdtrClick()
{
    // The button's checked state after the click sets the line.
    session_->port().setDtr(mdtr->isChecked());
    focusTerminal();
}

void ComTestWindow::mrtsClick()
{
    session_->port().setRts(mrts->isChecked());
    focusTerminal();
}

void ComTestWindow::Button1Click()
{
    session_->YaesuQuery(true);
}

void ComTestWindow::Button2Click(bool controlHeld)
{
    session_->IcomClick(controlHeld, mbaud->currentText());
}

void ComTestWindow::Button2ContextPopup()
{
    session_->YaesuQuery(false);
}

void ComTestWindow::edit1KeyPress(QChar c)
{
    session_->KeyTyped(c);
}

void ComTestWindow::showText(TermColour colour, const QByteArray& text)
{
    terminal->appendText(colourOf(colour), text);
}

void ComTestWindow::logonClick()
{
    if (!logon->isChecked()) {
        session_->EndLog();
        return;
    }
    Dialogs& dialogs = *platform_.dialogs;
    // An existing file is appended to, so the dialog asks nothing about
    // replacing it.
    const QString chosen =
        dialogs.appendFileName(this, QStringLiteral("Log file name"), QString(), QString(),
                               QStringLiteral("Text (*.txt);;Spreadsheet (*.csv);;Any (*.*)"));
    // Cancelling the file dialog unchecks the box and starts no log.
    if (chosen.isEmpty()) {
        logon->setChecked(false);
        return;
    }
    // The CSV question is passed as a callback, so it is asked only if LogFileName calls it; a Yes
    // answer returns true.
    const QString name = LogFileName(chosen, [&] {
        return dialogs.show(this, QStringLiteral("Save in CSV format?"), mb::YesNo | mb::IconQuestion) ==
               id::Yes;
    });
    // A failed start leaves the box unchecked; StartLog has already shown the reason.
    if (!session_->StartLog(name))
        logon->setChecked(false);
}

void OpenComTest(Platform& platform, int n, QWidget* owner)
{
    // Without a serial platform no window is made at all.
    if (!platform.serial)
        return;
    ComTestWindow window(platform, owner);
    // The window lives on the stack, so a failed open returns before exec and the window is
    // destroyed without being shown.
    if (!window.OpenPort(n))
        return;
    window.exec();
}

}  // namespace qvn::caldera
