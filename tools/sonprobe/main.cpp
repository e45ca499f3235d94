// Sonprobe: audio levels, scope and waterfall views, test tones and WAV
// recording and playback for the sound devices of a Linkvaro interface.
#include <QApplication>

#include "platform/audio/qtaudio.h"
#include "platform/dialogs.h"
#include "tools/sonprobe/gxmain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title that plain message boxes carry.
    qvn::Dialogs::setApplicationTitle(QStringLiteral("QVN Signal Monitor/Generator"));

    qvn::QtDialogs dialogs;
    qvn::QtAudioSystem audio;
    qvn::sonprobe::Tfgxmain fgxmain(dialogs, audio);
    fgxmain.show();
    return app.exec();
}
