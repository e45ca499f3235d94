#include "diagnostics/sound/wiresound.h"

#include "diagnostics/kvmain.h"
#include "diagnostics/sound/kvstest.h"
#include "diagnostics/sound/kvvolume.h"
#include "platform/bundle.h"
#include "platform/mixer/soundmixer.h"

namespace qvn::caldera {

void WireVolume(Tfkvmain& main, Platform& platform)
{
    SoundMixer* mixer = platform.mixer;
    if (!mixer)
        return;
    MainWindowFeatures& f = main.features();
    f.showVolumeForm = [mixer, &main](const QString& name) { ShowVolumeForm(*mixer, name, &main); };
    f.refresh.listMixerLines = [mixer](QChar kind) { return MixerLineNames(*mixer, kind); };
    if (AudioSystem* audio = platform.audio)
        f.runAudioTest = [audio, mixer, &main](const QString& name) { RunAudioTest(*audio, *mixer, name, &main); };
}

}  // namespace qvn::caldera
