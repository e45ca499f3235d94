// Talkgate: the voice keyer of the Vantor unit. Records three voice
// messages, plays them back for checking and transmits them with the radio
// keyed, on a key press or on the unit's voice-key input.
#include <QApplication>

#include "platform/dialogs.h"
#include "platform/programstart.h"

#include "common/qvnconstants.h"
#include "platform/audio/audiosystem.h"
#include "platform/bundle.h"
#include "platform/real/realservices.h"
#include "platform/bus/messagebus.h"
#include "tools/shared/usbseriallink.h"
#include "tools/talkgate/keyerwindow.h"
#include "tools/vantor/usbserialunitport.h"

int main(int argc, char** argv)
{
    if (const int status = qvn::prepareProgramStart(argc, argv))
        return status;
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("VanTor Voice Keying"));

    std::unique_ptr<qvn::Platform> platform = qvn::Platform::makeReal();
    qvn::startRealSerial(*platform);
    qvn::startRealBus(*platform);
    // The sound services load when the devices are first listed, once the
    // window is on the screen.
    qvn::AudioSystem& audio = qvn::startRealAudio(*platform);
    // Talkgate's link traces less than VANTOR's.
    qvn::UsbSerialLink usbLink(*platform->serial, platform->host->devices(), false);
    qvn::vantor::UsbSerialUnitPort port(usbLink, qvn::QVN_VENDOR_ID);

    qvn::talkgate::KeyerWindow window(port, *platform->bus, audio, *platform->dialogs, *platform->tasks,
                                        qvn::talkgate::TalkgateFolders::standard());
    window.show();
    return app.exec();
}
