// The RtMidi backend's ALSA part: the sequencer probe, its silenced errors and
// the discovery of the ports that sound (synthesizers and instruments).
#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/backends/rtmidi_parts.h"

namespace zandrel::rtmidi_parts {

namespace {

// Takes the variadic signature ALSA requires of an error handler and drops the message, so nothing
// reaches stderr.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

using TSeqHandle = std::unique_ptr<snd_seq_t, decltype(&snd_seq_close)>;

}  // namespace

// The handler is global to the process, so installing it again on a later call changes nothing.
void SilenceAlsa() {
  snd_lib_error_set_handler(&SilentAlsaError);
}

// The answer holds only for the moment of the call, since the probing handle is closed at once.
bool AlsaSequencerThere() {
  snd_seq_t* probe = nullptr;
  if (snd_seq_open(&probe, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
  snd_seq_close(probe);
  return true;
}

// Builds "client:port" strings, such as "128:0", which TDefaultCandidates compares with the last
// word of RtMidi's port names; empty when the sequencer cannot be opened.
std::vector<std::string> AlsaInstrumentAddresses() {
  std::vector<std::string> addresses;
  snd_seq_t* raw = nullptr;
  if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return addresses;
  const TSeqHandle seq(raw, &snd_seq_close);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The query moves to the next higher number, so starting at -1 lets client 0 be found too.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq.get(), client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM) continue;
    if (std::string(snd_seq_client_info_get_name(client)).starts_with("Midi Through")) continue;
    snd_seq_port_info_set_client(port, id);
    // Reset for each client, or the search would go on from the previous client's last port.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq.get(), port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned type = snd_seq_port_info_get_type(port);
      const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      const unsigned sounding = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
      // Both write capabilities are required, but one of the type bits is enough.
      if ((caps & writable) == writable && (type & sounding) != 0)
        addresses.push_back(std::to_string(id) + ":" +
                            std::to_string(snd_seq_port_info_get_port(port)));
    }
  }
  return addresses;
}

// False also when the sequencer cannot be opened or the address cannot be parsed, not only when
// the port is gone.
bool AlsaPortThere(const std::string& Address) {
  snd_seq_t* raw = nullptr;
  if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_INPUT, 0) < 0) return false;
  const TSeqHandle seq(raw, &snd_seq_close);
  snd_seq_addr_t addr;
  if (snd_seq_parse_address(seq.get(), &addr, Address.c_str()) < 0) return false;
  snd_seq_port_info_t* port;
  snd_seq_port_info_alloca(&port);
  return snd_seq_get_any_port_info(seq.get(), addr.client, addr.port, port) >= 0;
}

}  // namespace zandrel::rtmidi_parts
