#include "platform/audio/qtaudio.h"
#include "platform/real/realservices.h"

namespace qvn {

AudioSystem& startRealAudio(Platform& p)
{
    if (!p.audio)
        p.audio = p.keep(std::make_unique<QtAudioSystem>());
    return *p.audio;
}

}  // namespace qvn
