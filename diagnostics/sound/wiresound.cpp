/*
 * Gives the main window its volume form, mixer line list and, when the platform also has an audio
 * system, its audio test, each as a closure over the platform's mixer and the main window.
 */
#include "diagnostics/sound/wiresound.h"

#include "diagnostics/mainwindow.h"
#include "diagnostics/sound/audiotestwindow.h"
#include "diagnostics/sound/volumewindow.h"
#include "platform/bundle.h"
#include "platform/mixer/soundmixer.h"

namespace qvn::caldera {

void WireVolume(MainWindow& main, Platform& platform)
{
    SoundMixer* mixer = platform.mixer;
    // Without a mixer no hook is set, so the audio test stays unset even when an audio system
    // exists.
    if (!mixer)
        return;
    MainWindowFeatures& f = main.features();
    f.showVolumeForm = [mixer, &main](const QString& name) { ShowVolumeForm(*mixer, name, &main); };
    f.refresh.listMixerLines = [mixer](QChar kind) { return MixerLineNames(*mixer, kind); };
    if (AudioSystem* audio = platform.audio)
        f.runAudioTest = [audio, mixer, &main](const QString& name) { RunAudioTest(*audio, *mixer, name, &main); };
}

}  // namespace qvn::caldera
