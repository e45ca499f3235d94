#include "platform/mixer/soundmixer.h"
#include "platform/real/realservices.h"

namespace qvn {

SoundMixer& startRealMixer(Platform& p)
{
    return startOnce(p, p.mixer, [&] { return makePulseMixer(); });
}

}  // namespace qvn
