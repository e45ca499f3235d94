// Sonprobe: audio levels, scope and waterfall views, test tones and WAV
// recording and playback for the sound devices of a Linkvaro interface.
#include <QApplication>

#include "platform/audio/audiosystem.h"
#include "platform/dialogs.h"
#include "platform/programstart.h"
#include "platform/real/soundservices.h"
#include "tools/sonprobe/probewindow.h"
#include "tools/sonprobe/widgets.h"

int main(int argc, char** argv)
{
    if (const int status = qvn::prepareProgramStart(argc, argv))
        return status;
    qvn::sonprobe::sendImagesThroughTheConnection();
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("QVN Signal Monitor/Generator"));

    qvn::QtDialogs dialogs;
    // The sound services load once the window is on the screen, when it
    // lists its devices.
    const std::unique_ptr<qvn::AudioSystem> audio = qvn::makeAudioOnFirstUse();
    qvn::sonprobe::ProbeWindow window(dialogs, *audio);
    window.show();
    return app.exec();
}
