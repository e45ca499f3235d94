#pragma once
// The real services beside the bundle's core, each started on its own and
// defined in a library of its own (qvn_real_<service>), so that a program
// links and loads only the libraries of the services it uses. Each sets the
// bundle's pointer, keeps the service in the bundle and returns it; a
// service started already is returned as it is.

#include "platform/bundle.h"

namespace qvn {

// The service in the bundle's slot, made by make() and kept by the bundle
// the first time.
template <typename Service, typename Make>
Service& startOnce(Platform& p, Service*& slot, Make make)
{
    if (!slot)
        slot = p.keep(make());
    return *slot;
}

SerialPortFactory& startRealSerial(Platform& p);  // qvn_real_serial: serial ports by COM name
MessageBus& startRealBus(Platform& p);            // qvn_real_bus: the session bus
HttpTransport& startRealHttp(Platform& p);        // qvn_real_http: HTTP over libcurl, started on the first request
SoundMixer& startRealMixer(Platform& p);          // qvn_real_mixer: the sound server's mixer
AudioSystem& startRealAudio(Platform& p);         // qvn_real_audio: capture and output
UsbService& startRealUsb(Platform& p);            // qvn_real_usb: USB over libusb, started on the first call
VirtualPortKit& startRealPortKit(Platform& p);    // qvn_real_vport: the virtual serial port kit

}  // namespace qvn
