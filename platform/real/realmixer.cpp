#include "platform/mixer/soundmixer.h"
#include "platform/real/realservices.h"

namespace qvn {

SoundMixer& startRealMixer(Platform& p)
{
    if (!p.mixer)
        p.mixer = p.keep(makePulseMixer());
    return *p.mixer;
}

}  // namespace qvn
