#include "platform/audio/qtaudio.h"
#include "platform/real/realservices.h"

namespace qvn {

AudioSystem& startRealAudio(Platform& p)
{
    return startOnce(p, p.audio, [&] { return std::make_unique<QtAudioSystem>(); });
}

}  // namespace qvn
