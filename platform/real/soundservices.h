#pragma once
// The real sound services (capture and output over Qt Multimedia, the mixer
// over libpulse) live in a module of their own, libqvn_soundservices.so in the
// lib folder beside the programs' bin folder. A program that starts them
// through realservices.h loads the module, and Qt Multimedia, the sound
// server's client library and the codecs that come with it, on the first
// call that needs a sound device rather than at every start. The program
// exports its own symbols (the services' interfaces, the trace) to it.

#include <QString>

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

}  // namespace qvn
