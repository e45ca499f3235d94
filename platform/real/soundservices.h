#pragma once
// The real sound services (capture, output and the mixer, all over libpulse)
// live in a module of their own, libqvn_soundservices.so in the lib folder
// beside the programs' bin folder. A program that starts them through
// realservices.h loads the module, and with it the sound server's client
// library, on the first call that needs a sound device rather than at every
// start. The program exports its own symbols (the services' interfaces, the
// trace) to it.

#include <QString>
#include <memory>

namespace qvn {

class AudioSystem;
class SoundMixer;

struct SoundServices {
    AudioSystem* (*makeAudioSystem)() = nullptr;
    SoundMixer* (*makeMixer)() = nullptr;
    // Empty once loaded; otherwise why the module cannot be used.
    QString error;
};

// Loads the module on the first call; the same afterwards.
const SoundServices& soundServices();

// An audio system over the module that loads it when devices are first
// listed or a capture or output first runs; its captures and outputs can be
// made (and connected) before that. Without the module they say why when
// they are started. (startRealAudio keeps one in the bundle.)
std::unique_ptr<AudioSystem> makeAudioOnFirstUse();

}  // namespace qvn
