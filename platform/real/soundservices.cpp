#include "platform/real/soundservices.h"

#include <QCoreApplication>
#include <QLibrary>

namespace qvn {

const SoundServices& soundServices()
{
    static const SoundServices services = [] {
        SoundServices s;
        QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libqvn_soundservices.so"));
        // Its symbols stay its own; what it needs of the program comes from
        // the program's exported symbols.
        if (!module.load()) {
            s.error = QStringLiteral("The sound services could not be loaded: %1").arg(module.errorString());
            return s;
        }
        s.makeAudioSystem = reinterpret_cast<AudioSystem* (*)()>(module.resolve("qvn_make_audio_system"));
        s.makeMixer = reinterpret_cast<SoundMixer* (*)()>(module.resolve("qvn_make_mixer"));
        if (!s.makeAudioSystem || !s.makeMixer)
            s.error = QStringLiteral("The sound services module %1 is not complete").arg(module.fileName());
        // Loaded for the rest of the run: nothing unloads it.
        return s;
    }();
    return services;
}

}  // namespace qvn
