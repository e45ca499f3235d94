// The entry points of the sound services module (soundservices.h).
#include <QtGlobal>

#include "platform/audio/pulseaudio.h"
#include "platform/mixer/soundmixer.h"

extern "C" {

Q_DECL_EXPORT qvn::AudioSystem* qvn_make_audio_system()
{
    return new qvn::PulseAudioSystem;
}

Q_DECL_EXPORT qvn::SoundMixer* qvn_make_mixer()
{
    return qvn::makePulseMixer().release();
}

}  // extern "C"
