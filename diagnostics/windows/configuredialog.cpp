/*
 * A fixed-size modal setup dialog with two bold check boxes, each followed by a smaller indented
 * explanation, and a centred button that accepts it. ShowConfigure runs the dialog with exec and
 * reads both boxes back however it was closed. Its result says whether the button was the way out.
 * The constructor takes a Platform reference but does not use it.
 */
#include "diagnostics/windows/configuredialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qvn::caldera {

namespace {
// A check box whose text says what its state does.
QCheckBox* pictureCheck(QWidget* parent, const char* name, const QString& on, const QString& off)
{
    // The box is created with the "on" wording because it starts checked; the toggled handler
    // swaps between the two captions afterwards.
    auto* box = new QCheckBox(on, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(true);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    // The captions are captured by value and the box is the connection's context, so the handler
    // lives exactly as long as the box.
    QObject::connect(box, &QCheckBox::toggled, box,
                     [box, on, off](bool checked) { box->setText(checked ? on : off); });
    return box;
}
}  // namespace

ConfigureDialog::ConfigureDialog(Platform&, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fsetup"));
    setWindowTitle(QStringLiteral("Configure"));
    setFixedSize(331, 308);

    dodrivers = pictureCheck(this, "dodrivers", QStringLiteral("Install QVN drivers"),
                             QStringLiteral("Don't Install QVN drivers"));
    // Each string becomes its own line of the label because they are joined with newlines; the
    // label itself does no wrapping.
    driversText = new QLabel(QStringList{QStringLiteral("This does a pre-install of all Quorvane"),
                                         QStringLiteral("product drivers.  Windows does the final install "),
                                         QStringLiteral("when the device is plugged into the PC.")}
                                 .join(QLatin1Char('\n')),
                             this);
    dostartup = pictureCheck(this, "dostartup", QStringLiteral("Run on reboot"),
                             QStringLiteral("Don't Run on reboot"));
    // The empty string in the list yields a blank line between the two sentences, since join
    // places a newline on each side of it.
    startupText = new QLabel(
        QStringList{QStringLiteral("This is needed for users that intend on using the "),
                    QStringLiteral("Port Splitting utility or the GPS unit.  "), QString(),
                    QStringLiteral("Use the UTILITIES button to change this setting"),
                    QStringLiteral("at any time.")}
            .join(QLatin1Char('\n')),
        this);
    // An 11-pixel font and a 20-pixel left margin set both explanations apart under their check
    // boxes.
    for (QLabel* l : {driversText, startupText}) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
        l->setContentsMargins(20, 0, 0, 0);
    }

    finishButton = new QPushButton(QStringLiteral("Finish Installation"), this);
    finishButton->setObjectName(QStringLiteral("AdvGlowButton12"));
    finishButton->setToolTip(QStringLiteral("Opens the firmware update utility for Arcmatch and Voltarch"));
    finishButton->setMinimumHeight(36);
    // The button is the only way to reach Accepted; the title bar's close button rejects the
    // dialog.
    connect(finishButton, &QPushButton::clicked, this, &ConfigureDialog::AdvGlowButton12Click);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 14, 8, 14);
    layout->addWidget(dodrivers);
    layout->addWidget(driversText);
    layout->addSpacing(16);
    layout->addWidget(dostartup);
    layout->addWidget(startupText);
    layout->addStretch();
    layout->addWidget(finishButton, 0, Qt::AlignHCenter);

    // The size is fixed at 331x308, so rect() is already final here and the dialog lands centred
    // on the primary screen's available area.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void ConfigureDialog::AdvGlowButton12Click()
{
    accept();
}

bool ConfigureDialog::ShowConfigure(bool& runOnReboot, bool& installDrivers)
{
    // Both boxes are read even when the dialog was rejected, so the out-parameters always hold the
    // final states and the caller decides from the result whether to act on them.
    const bool ok = exec() == QDialog::Accepted;
    runOnReboot = dostartup->isChecked();
    installDrivers = dodrivers->isChecked();
    return ok;
}

}  // namespace qvn::caldera
