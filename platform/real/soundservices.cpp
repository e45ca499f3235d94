#include "platform/real/soundservices.h"

#include <QCoreApplication>

#include "platform/lazylibrary.h"

namespace qvn {

const SoundServices& soundServices()
{
    static const SoundServices services = [] {
        SoundServices s;
        // Its symbols stay its own; what it needs of the program comes from
        // the program's exported symbols.
        LazyLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libqvn_soundservices.so"),
                           QStringLiteral("The sound services"));
        module.bind(s.makeAudioSystem, "qvn_make_audio_system");
        module.bind(s.makeMixer, "qvn_make_mixer");
        s.error = module.error();
        return s;
    }();
    return services;
}

}  // namespace qvn
