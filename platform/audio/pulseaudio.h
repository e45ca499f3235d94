#pragma once
// The real audio service on the PulseAudio server, through libpulse and its
// threaded main loop. Devices are named by their description, or by their
// identity (the sink's or source's name, as mixer lines carry it); an empty
// name stands for the server's default device. A named device that is not
// there is opened on no other: the start fails and says so. Samples travel
// as 16-bit PCM.
//
// A connection to the server that was lost (the server restarted, killed,
// gone for a while) is made anew by the next call that lists or opens a
// device, however long the server was away.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "platform/audio/audiosystem.h"

namespace qvn {

// A device of the sound server: its identity (the server's own name of it)
// and its description.
struct PulseDevice {
    QByteArray name;
    QString description;
};

// The device a name stands for: a device's identity names one device even
// where descriptions are alike; then its description; then the first
// description that begins with the name (mixer line names are descriptions
// cut short). An empty name stands for the server's default device (an
// empty identity). A name that stands for none of the devices stands for
// nothing: a chosen device that is missing (a restarted server that brings
// its devices back one by one, a device unplugged) is never stood in for
// by another, which would play or record on the wrong device.
std::optional<QByteArray> PulseDeviceFor(const QList<PulseDevice>& devices, const QString& name);

class PulseAudioConnection;

class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;
    QStringList outputDevices() override;
    QStringList inputDevices() override;
    std::unique_ptr<AudioCapture> makeCapture(int channels) override;
    std::unique_ptr<AudioOutput> makeOutput() override;

private:
    std::shared_ptr<PulseAudioConnection> connection_;
};

}  // namespace qvn
