/*
 * Builds one splitter frame's widgets by hand and drives its split through a SplitEngine. Create
 * and Delete set PortState, pass the list texts to the engine through syncNames, and show the
 * outcome in the status bar. Whenever no split is active, GUIUpdate refills the port lists from
 * the serial port map, and each frame refills the other's lists as well, so the two frames never
 * offer the same virtual names. After every refill the settings file is read to reselect the saved
 * names, and a successful Create writes them back. FormCreate must run on the first frame before
 * the second, because the second copies the first frame's kit failure (state 7).
 */
#include "diagnostics/splitter/splitterframe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "diagnostics/splitter/splitterwindow.h"
#include "platform/bundle.h"
#include "platform/files/savefile.h"
#include "platform/vport/virtualportkit.h"
#include "platform/widgets/textroom.h"

namespace qvn::caldera {

namespace {
// These are the least sizes of the frame, and fitToTexts may enlarge them. SplitRow is the height
// that the CW/FSK row adds or removes, and StatusHeight is the least height of the status bar.
constexpr int FrameWidth = 320;
constexpr int FrameHeight = 170;
constexpr int SplitRow = 28;
constexpr int StatusHeight = 20;

// Returns empty when nothing is selected, so a list that has items but no current index gives no
// name to restore.
QString selected(const QComboBox* box)
{
    return box->currentIndex() >= 0 ? box->currentText() : QString();
}

// The match is exact and case-sensitive; a text not in the list leaves the current selection
// unchanged.
void selectText(QComboBox* box, const QString& text)
{
    const int i = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0)
        box->setCurrentIndex(i);
}
}  // namespace

// Places the widgets at fixed coordinates and then lets fitToTexts enlarge them to fit their
// texts. The CW/FSK row starts hidden and Split on Start starts checked. The engine is made last
// and parented to the frame, and any interface loss it reports is passed to InterfaceLost.
SplitterFrame::SplitterFrame(SplitterWindow& owner, int tag, Platform& platform, QWidget* parent)
    : QWidget(parent), owner_(owner), tag_(tag), platform_(platform)
{
    setObjectName(tag == 1 ? QStringLiteral("port1") : QStringLiteral("port2"));
    resize(FrameWidth, FrameHeight);

    portsPanel = new QFrame(this);
    portsPanel->setObjectName(QStringLiteral("AdvPanel1"));
    portsPanel->setFrameShape(QFrame::StyledPanel);
    const auto label = [this](const char* name, const QString& text, int y) {
        auto* l = new QLabel(text, portsPanel);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(8, y, 96, 22);
        return l;
    };
    const auto combo = [this](const char* name, int y) {
        auto* c = new QComboBox(portsPanel);
        c->setObjectName(QLatin1String(name));
        c->setGeometry(106, y, 120, 22);
        return c;
    };
    linkvaroLabel = label("Label1", QStringLiteral("Linkvaro:"), 8);
    cmbLinkvaro = combo("cmbLinkvaro", 8);
    radioLabel = label("Label3", QStringLiteral("Radio Control:"), 36);
    cmbRadio = combo("cmbRadio", 36);
    chkSplit = new QCheckBox(QStringLiteral("Split CW/FSK"), portsPanel);
    chkSplit->setObjectName(QStringLiteral("chkSplit"));
    chkSplit->setGeometry(8, 64, 108, 22);
    chkSplitStart = new QCheckBox(QStringLiteral("Split on Start"), portsPanel);
    chkSplitStart->setObjectName(QStringLiteral("chkSplitStart"));
    chkSplitStart->setGeometry(118, 64, 112, 22);
    chkSplitStart->setChecked(true);
    pttLabel = label("Label2", QStringLiteral("PTT Control:"), 92);
    cmbPTT = combo("cmbPTT", 92);
    cwFskLabel = label("Label4", QStringLiteral("CW/FSK Control:"), 120);
    cmbDTR = combo("cmbDTR", 120);
    // This row is shown only while Split CW/FSK is checked; chkSplitClick toggles it together with
    // the frame height.
    cwFskLabel->hide();
    cmbDTR->hide();

    buttonPanel = new QFrame(this);
    buttonPanel->setObjectName(QStringLiteral("AdvPanel2"));
    buttonPanel->setFrameShape(QFrame::StyledPanel);
    const auto button = [this](const char* name, const QString& text, int y) {
        auto* b = new QPushButton(text, buttonPanel);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(6, y, 68, 24);
        return b;
    };
    butCreate = button("butCreate", QStringLiteral("Create"), 8);
    butDelete = button("butDelete", QStringLiteral("Delete"), 36);
    butRefresh = button("butRefresh", QStringLiteral("Refresh"), 64);
    uninstall_button = button("uninstall_button", QStringLiteral("Uninstall"), 118);

    statusBar = new QFrame(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QHBoxLayout(statusBar);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(2);
    statusText = new QLabel(statusBar);
    statusText->setObjectName(QStringLiteral("StatusPanel0"));
    statusText->setFixedWidth(207);
    statusText->setTextFormat(Qt::RichText);
    uptimeText = new QLabel(FormatUptime(0, 0, 0), statusBar);
    uptimeText->setObjectName(QStringLiteral("StatusPanel1"));
    bar->addWidget(statusText);
    bar->addWidget(uptimeText, 1);
    // Until FormCreate sets a state, PortState is 0.
    UpdateStatusBar(true);

    uptimeTimer = new QTimer(this);
    // Drives the uptime panel with one tick a second; only a successful Create starts it.
    uptimeTimer->setInterval(1000);

    connect(butCreate, &QPushButton::clicked, this, &SplitterFrame::butCreate_Click);
    connect(butDelete, &QPushButton::clicked, this, &SplitterFrame::butDelete_Click);
    // Refresh passes itself as the sender, so the main window is refreshed only on a real click of
    // this button.
    connect(butRefresh, &QPushButton::clicked, this, [this] { butRefresh_Click(butRefresh); });
    connect(uninstall_button, &QPushButton::clicked, this, &SplitterFrame::uninstall_buttonClick);
    connect(uptimeTimer, &QTimer::timeout, this, &SplitterFrame::Timer1Timer);
    // activated fires only on the user's choice, so the lists that setItems fills from code do not
    // re-enter these handlers.
    connect(cmbLinkvaro, &QComboBox::activated, this, &SplitterFrame::cmbLinkvaroChange);
    for (QComboBox* c : {cmbRadio, cmbPTT, cmbDTR})
        connect(c, &QComboBox::activated, this, &SplitterFrame::selComChange);
    // Clicks only: setting the boxes from code raises nothing.
    connect(chkSplit, &QCheckBox::clicked, this, &SplitterFrame::chkSplitClick);
    connect(chkSplitStart, &QCheckBox::clicked, this, &SplitterFrame::chkSplitStartClick);

    fitToTexts();

    // The engine takes the kit, serial, dialog and host services from the platform bundle.
    engine_ = std::make_unique<SplitEngine>(tag, platform.vport, platform.serial, *platform.dialogs,
                                            *platform.host);
    engine_->setParent(this);
    engine_->onInterfaceLost = [this](const QString&) { InterfaceLost(); };
}

SplitterFrame::~SplitterFrame() = default;

void SplitterFrame::fitToTexts()
{
    // The sizes above are the least.
    const auto fit = [](QWidget* w) {
        w->resize(std::max(w->width(), w->sizeHint().width()), std::max(w->height(), w->sizeHint().height()));
    };
    fit(chkSplit);
    // Keeps Split on Start at least 2 px to the right of the widened Split CW/FSK box.
    chkSplitStart->move(std::max(chkSplitStart->x(), chkSplit->geometry().right() + 1 + 2), chkSplitStart->y());
    fit(chkSplitStart);
    // Every button takes the largest of its own width and the width buttonSizeFor gives, so the
    // four buttons form one column of equal width.
    int buttonWidth = 0;
    for (QPushButton* b : {butCreate, butDelete, butRefresh, uninstall_button})
        buttonWidth = std::max({buttonWidth, b->width(), buttonSizeFor(b).width()});
    for (QPushButton* b : {butCreate, butDelete, butRefresh, uninstall_button})
        b->resize(buttonWidth, b->height());
    // The buttons keep their 6 px either side, the check boxes their 8 px
    // from the panel's right edge (as the lists have at the least width).
    buttonPanelWidth_ = std::max(80, buttonWidth + 2 * 6);
    // The ports panel keeps at least its least width of 240 (320 less the 80 px button panel), or
    // is as wide as Split on Start needs plus 8 px. For example, if Split on Start ends at x 249,
    // ports is 258, and with an 80 px button panel the frame is 338 wide.
    const int ports = std::max(FrameWidth - 80, chkSplitStart->geometry().right() + 1 + 8);
    statusHeight_ = std::max(StatusHeight, statusBar->sizeHint().height());
    // The frame grows in height only by the amount the status bar exceeds 20 px.
    resize(ports + buttonPanelWidth_, FrameHeight + statusHeight_ - StatusHeight);
}

void SplitterFrame::resizeEvent(QResizeEvent*)
{
    // On every resize, including chkSplitClick's height changes, the frame is split into the ports
    // panel on the left, the fixed-width button panel on the right and the status bar across the
    // bottom.
    const int body = height() - statusHeight_;
    portsPanel->setGeometry(0, 0, width() - buttonPanelWidth_, body);
    buttonPanel->setGeometry(width() - buttonPanelWidth_, 0, buttonPanelWidth_, body);
    statusBar->setGeometry(0, body, width(), statusHeight_);
}

QStringList SplitterFrame::SelectedNames() const
{
    // Includes the hidden CW/FSK list. Callers in this code only test membership, so the order
    // does not matter to them.
    return {cmbLinkvaro->currentText(), cmbRadio->currentText(), cmbDTR->currentText(),
            cmbPTT->currentText()};
}

void SplitterFrame::syncNames()
{
    // The engine works from these names, so this must run before PortsCreateAndAttach. Delete does
    // not call it, so a Delete acts on the names the split was made with.
    SplitNames& n = engine_->names;
    n.linkvaro = cmbLinkvaro->currentText();
    n.radio = cmbRadio->currentText();
    n.ptt = cmbPTT->currentText();
    n.dtr = cmbDTR->currentText();
    n.split = chkSplit->isChecked();
}

void SplitterFrame::FormCreate()
{
    SplitEngine& e = *engine_;
    // Clears every created and attached flag of the three virtual ports before any other step
    // runs.
    e.RadioCreated = e.RadioAttached = e.PttCreated = e.PttAttached = e.CwCreated = e.CwAttached = false;
    PortState = 0;
    VirtualPorts.clear();
    // From now on this frame's names count against the other frame's lists, even when the kit
    // fails.
    VirtualPortsReady = true;
    const auto disableAll = [this] {
        // State 7 disables the action buttons and Split CW/FSK; the lists, Split on Start and
        // Uninstall keep their state.
        PortState = 7;
        butCreate->setEnabled(false);
        butDelete->setEnabled(false);
        butRefresh->setEnabled(false);
        chkSplit->setEnabled(false);
        UpdateStatusBar(true);
    };
    if (tag_ == 1) {
        VirtualPortKit* kit = platform_.vport;
        // Only the first frame loads and initialises the kit; the second frame uses the same kit
        // through platform_.vport.
        if (!LoadFtVspc(kit) || !kit->apiInit()) {
            disableAll();
            return;
        }
    } else {
        // Only the kit's failure carries over from the first frame: its
        // other states (a split made at start, say) are not this frame's.
        const int first = owner_.firstFrame ? owner_.firstFrame->PortState : 7;
        // Without a first frame, the second frame counts as failed.
        PortState = first == 7 ? 7 : 0;
        if (PortState == 7) {
            disableAll();
            return;
        }
    }
    created_ = true;
    uninstall_button->setVisible(tag_ == 1);
    if (tag_ == 1)
        platform_.vport->info();  // nothing depends on it
    GUIUpdate(QStringLiteral("Form created"));
    // No interface port was found, so the state is 2.
    if (cmbLinkvaro->count() == 0)
        PortState = 2;
    butCreate->setEnabled(COMPulldownsIsValid());
    LoadPortSettings();
    UpdateStatusBar(true);
    // A saved split is re-created automatically only when the lists are valid, match the saved
    // names (the DTR name only when split) and Split on Start is checked.
    if (butCreate->isEnabled() && MatchesSavedSettings() && chkSplitStart->isChecked())
        butCreate_Click();
}

void SplitterFrame::FormDestroy()
{
    // The split's names are those it was made with.
    if (engine_->AnyPortActive())
        engine_->PortsDetachAndRemove();
    uptimeTimer->stop();
    // SplitterWindow::FormDestroy runs the first frame and then the second, so this frame closes
    // the kit's API after the first frame has undone its split.
    if (tag_ == 2 && PortState != 7 && platform_.vport)
        platform_.vport->apiClose();
}

void SplitterFrame::GUIUpdate(const QString&)
{
    // While a split is active, Delete is the only enabled control. Otherwise the lists are
    // refilled, together with the other frame's, and Create is enabled only if they are valid.
    if (engine_->AnyPortActive()) {
        for (QWidget* w : std::initializer_list<QWidget*>{cmbPTT, cmbRadio, cmbLinkvaro, cmbDTR, butCreate,
                                                          butRefresh, uninstall_button, chkSplit})
            w->setEnabled(false);
        butDelete->setEnabled(true);
        return;
    }
    COMPulldownsPopulate(false);
    butDelete->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{uninstall_button, cmbPTT, cmbRadio, cmbLinkvaro, cmbDTR,
                                                      butRefresh, chkSplit})
        w->setEnabled(true);
    butCreate->setEnabled(COMPulldownsIsValid());
}

void SplitterFrame::UpdateStatusBar(bool withState)
{
    if (withState) {
        // The panel shows the state text's background colour as its own.
        const QString html = PortStateText(PortState);
        // Takes the first bgcolor="#rrggbb" in the state text; when there is none, the style sheet
        // is cleared.
        static const QRegularExpression colour(QStringLiteral("bgcolor=\"(#[0-9a-fA-F]{6})\""));
        const QString bg = colour.match(html).captured(1);
        statusText->setStyleSheet(bg.isEmpty() ? QString()
                                                 : QStringLiteral("QLabel { background-color: %1; padding-left: 3px; }").arg(bg));
        statusText->setText(html);
    }
    // The uptime panel is updated on every call. Timer1Timer passes false, so the state text is
    // not rebuilt each second.
    uptimeText->setText(uptime.text());
}

void SplitterFrame::beginAction()
{
    // The action processes events while it runs: none of the frame's
    // controls may start another one meanwhile (a held Enter key, say).
    busy_ = true;
    // endAction re-enables only Split on Start, because GUIUpdate has already set the other
    // controls by the time it runs.
    for (QWidget* w : std::initializer_list<QWidget*>{butCreate, butDelete, butRefresh, uninstall_button, chkSplit,
                                                      chkSplitStart, cmbLinkvaro, cmbRadio, cmbPTT, cmbDTR})
        w->setEnabled(false);
}

void SplitterFrame::endAction()
{
    busy_ = false;
    chkSplitStart->setEnabled(true);
}

void SplitterFrame::butCreate_Click()
{
    if (busy_)
        return;
    beginAction();
    // State 3 is shown first, and processEvents paints it before the engine starts its work.
    PortState = 3;
    UpdateStatusBar(true);
    QCoreApplication::processEvents();
    syncNames();
    engine_->PortsCreateAndAttach();
    // On success the names are saved, uptime restarts from zero and the state becomes 1. On
    // failure the state becomes 5 and nothing is saved.
    if (engine_->AllPortsReady()) {
        GUIUpdate(QStringLiteral("Connected"));
        SavePortSettings();
        uptime.reset();
        uptimeTimer->start();
        PortState = 1;
    } else {
        GUIUpdate(QStringLiteral("Connect failed"));
        PortState = 5;
    }
    UpdateStatusBar(true);
    if (owner_.mainRefresh)
        owner_.mainRefresh();
    endAction();
}

void SplitterFrame::butDelete_Click()
{
    if (busy_)
        return;
    beginAction();
    // State 4 is shown until removeSplit sets the outcome.
    PortState = 4;
    UpdateStatusBar(true);
    removeSplit(true, QStringLiteral("Disconnected"));
}

void SplitterFrame::InterfaceLost()
{
    if (busy_ || !engine_->AnyPortActive())
        return;  // a Create or Delete under way deals with it
    beginAction();
    // askInUse is false here, so no question about ports in use is asked before the ports are
    // removed.
    removeSplit(false, QStringLiteral("Interface lost"));
}

void SplitterFrame::removeSplit(bool askInUse, const QString& doneText)
{
    // The clock stops even if the removal fails. If any port is still active afterwards, the state
    // is 6 and the controls stay disabled; otherwise the state is 0 and GUIUpdate refills the
    // lists. Settings are reloaded afterwards to reselect the saved names.
    uptimeTimer->stop();
    engine_->PortsDetachAndRemove(askInUse);
    if (engine_->AnyPortActive()) {
        GUIUpdate(QStringLiteral("Disconnect failed"));
        PortState = 6;
    } else {
        GUIUpdate(doneText);
        PortState = 0;
    }
    LoadPortSettings();
    UpdateStatusBar(true);
    if (owner_.mainRefresh)
        owner_.mainRefresh();
    endAction();
}

void SplitterFrame::butRefresh_Click(QObject* sender)
{
    if (busy_)
        return;
    // Refresh does not use busy_; only Split on Start is disabled while it runs.
    chkSplitStart->setEnabled(false);
    GUIUpdate(QStringLiteral("Refresh"));
    LoadPortSettings();
    // The state is 0 when an interface port is listed, otherwise 2.
    PortState = cmbLinkvaro->count() > 0 ? 0 : 2;
    UpdateStatusBar(true);
    if (sender == butRefresh && owner_.mainRefresh)
        owner_.mainRefresh();
    chkSplitStart->setEnabled(true);
}

void SplitterFrame::Timer1Timer()
{
    // Only the clock and its panel change; the state text stays as it is.
    uptime.tick();
    UpdateStatusBar(false);
}

void SplitterFrame::uninstall_buttonClick()
{
    UninstallSplitterDrivers(platform_);
}

// ---- port lists and settings --------------------------------------------------

void SplitterFrame::setItems(QComboBox* box, const QStringList& items, const QString& select)
{
    // Signals are blocked so the refill raises nothing. An empty select, or one not among the
    // items (indexOf gives -1), leaves no selection.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(select.isEmpty() ? -1 : int(items.indexOf(select)));
}

// otherDone limits the mutual refill to one step: this frame refills the other with true, and that
// call does not refill this frame again.
void SplitterFrame::COMPulldownsPopulate(bool otherDone)
{
    // The lists of a frame with a split name its ports: they stay as they
    // are until the split is gone, even when the interface port has closed.
    if (engine_->AnyPortActive())
        return;
    // The selections are read before the lists are cleared and restored by exact text afterwards,
    // so a name that is still offered stays chosen.
    const QString linkvaro = selected(cmbLinkvaro), radio = selected(cmbRadio), ptt = selected(cmbPTT),
                  dtr = selected(cmbDTR);

    SplitterFrame* other = tag_ == 1 ? owner_.secondFrame : owner_.firstFrame;
    // All four names the other frame shows are kept off this frame's lists; until the other frame
    // has its lists, no names are excluded.
    const QStringList used = other && other->VirtualPortsReady ? other->SelectedNames() : QStringList();
    HostStore& host = *platform_.host;
    // The serial port map holds the machine's ports once a walk has brought
    // the hive up to date: the walk (which finds the interface ports) comes
    // first, then the map is read.
    const InterfacePorts interfaces(host);
    const PortLists lists = BuildPortLists(
        SerialCommNames(host), [&interfaces](const QString& n) { return interfaces.contains(n); }, used);

    // The defaults are the first interface port, and for radio, PTT and CW/FSK the first three
    // free virtual names, for example COM5, COM6 and COM7 when every name is free.
    setItems(cmbLinkvaro, lists.physical, lists.physical.value(0));
    VirtualPorts = lists.virtualPorts;
    setItems(cmbRadio, VirtualPorts, VirtualPorts.value(0));
    setItems(cmbPTT, VirtualPorts, VirtualPorts.value(1));
    setItems(cmbDTR, VirtualPorts, VirtualPorts.value(2));
    selectText(cmbLinkvaro, linkvaro);
    selectText(cmbRadio, radio);
    selectText(cmbPTT, ptt);
    selectText(cmbDTR, dtr);
    selComChange();

    if (!otherDone && other && other->VirtualPortsReady)
        other->COMPulldownsPopulate(true);
}

void SplitterFrame::selComChange()
{
    // All three lists are rebuilt from the full VirtualPorts and the current selections, as
    // DistinctChoices decides, so a name one list gives up can reappear in the others.
    const VirtualChoice c = DistinctChoices(VirtualPorts, selected(cmbRadio), selected(cmbPTT),
                                            selected(cmbDTR), chkSplit->isChecked());
    setItems(cmbRadio, c.radioItems, c.radio);
    setItems(cmbPTT, c.pttItems, c.ptt);
    setItems(cmbDTR, c.dtrItems, c.dtr);
}

void SplitterFrame::cmbLinkvaroChange()
{
    // Only the first frame's Linkvaro choice refills the second frame's lists.
    if (tag_ == 1 && owner_.secondFrame && owner_.secondFrame->VirtualPortsReady)
        owner_.secondFrame->COMPulldownsPopulate(false);
}

void SplitterFrame::chkSplitClick()
{
    const bool on = chkSplit->isChecked();
    cwFskLabel->setVisible(on);
    cmbDTR->setVisible(on);
    // The frame grows or shrinks by one 28 px row, and the window then refits its height and the
    // frame boxes.
    resize(width(), height() + (on ? SplitRow : -SplitRow));
    owner_.fitHeight();
    selComChange();
}

void SplitterFrame::chkSplitStartClick()
{
    QString error;
    // Split on Start is written as soon as it is clicked; the other names are written only by a
    // successful Create.
    if (!WriteSplitOnStart(tag_, chkSplitStart->isChecked(), &error))
        tellUnsaved(error);
}

void SplitterFrame::tellUnsaved(const QString& error)
{
    platform_.dialogs->show(this, cannotCreateFileText(SplitSettingsFile(), error), mb::Ok | mb::IconError);
}

bool SplitterFrame::COMPulldownsIsValid() const
{
    // The lists are valid when each shown list has an item; the CW/FSK list counts only while
    // split is checked.
    return cmbPTT->count() > 0 && cmbRadio->count() > 0 && cmbLinkvaro->count() > 0 &&
           (!chkSplit->isChecked() || cmbDTR->count() > 0);
}

void SplitterFrame::SavePortSettings()
{
    SavedSplit s;
    s.linkvaro = cmbLinkvaro->currentText();
    s.ptt = cmbPTT->currentText();
    s.radio = cmbRadio->currentText();
    s.dtr = cmbDTR->currentText();
    s.splitDtr = chkSplit->isChecked();
    QString error;
    if (!WriteSplitSettings(tag_, s, &error))
        tellUnsaved(error);
}

void SplitterFrame::LoadPortSettings()
{
    const SavedSplit s = ReadSplitSettings(tag_);
    // found is taken before selectText. In the second frame, when the saved interface is absent
    // and none is selected, the window narrows to the first frame (378); in every other case it is
    // 728.
    const bool found = cmbLinkvaro->findText(s.linkvaro, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0;
    selectText(cmbLinkvaro, s.linkvaro);
    if (tag_ == 2 && !found && cmbLinkvaro->currentIndex() < 0)
        owner_.setWindowWidth(378);
    else
        owner_.setWindowWidth(728);
    selectText(cmbPTT, s.ptt);
    selectText(cmbRadio, s.radio);
    selectText(cmbDTR, s.dtr);
    if (s.splitDtr != chkSplit->isChecked()) {
        // setChecked raises no click, so chkSplitClick is called by hand. It runs only on a
        // change, because each call adds or removes a row.
        chkSplit->setChecked(s.splitDtr);
        chkSplitClick();
    }
    chkSplitStart->setChecked(s.splitOnStart);
}

bool SplitterFrame::MatchesSavedSettings() const
{
    // Compares against the file rather than trusting LoadPortSettings' selections: when a saved
    // name is missing from a list, another name remains selected there, so there is no match.
    const SavedSplit s = ReadSplitSettings(tag_);
    return s.linkvaro == cmbLinkvaro->currentText() && s.radio == cmbRadio->currentText() &&
           s.ptt == cmbPTT->currentText() && (!chkSplit->isChecked() || s.dtr == cmbDTR->currentText());
}

}  // namespace qvn::caldera
