#pragma once

// The PSP's SAS voice synthesiser: up to 32 voices per core, each playing a
// VAG (PS-ADPCM) sample or raw 16-bit PCM from guest memory at its own pitch
// and volume, shaped by an ADSR envelope, mixed into one grain of stereo
// output at a time. The game outputs the grain through the audio module
// itself, so nothing here touches the host sink. Emulation thread only.

#include <array>
#include <cstdint>

namespace kestle {
class GuestMemory;
}

namespace zorvik::audio {

struct SasVoice {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    bool loop = false;
    bool pcm = false;
    // A noise voice plays the noise generator instead of sample data.
    bool noise = false;
    std::uint32_t noise_state = 1;  // the generator's shift register
    std::int32_t pitch = 0x1000;  // source samples per output frame in 1/4096
    std::int32_t left_volume = 0x1000;
    std::int32_t right_volume = 0x1000;
    bool playing = false;
    bool paused = false;
    std::uint32_t read_offset = 0;  // next byte (PCM) or next 16-byte block (VAG)
    std::uint32_t loop_offset = 0;  // VAG block to return to at a loop
    // PCM byte to return to at a loop: the game's loop position, which
    // survives key-on.
    std::uint32_t pcm_loop_offset = 0;
    std::int32_t block_index = 28;  // 28: the decoded block is used up
    std::int32_t phase = 0;         // 12-bit fraction between previous and current
    std::int32_t history1 = 0;
    std::int32_t history2 = 0;
    std::array<std::int16_t, 28> decoded{};
    std::int16_t previous_sample = 0;
    std::int16_t current_sample = 0;
    bool ended = false;
    bool primed = false;
    bool envelope_set = false;
    std::uint32_t envelope1 = 0;
    std::uint32_t envelope2 = 0;
    std::int32_t envelope_phase = 0;  // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
    std::int32_t envelope_height = 0;  // 0..0x7FFF
    std::int32_t envelope_countdown = 0;
};

// Envelope curve shapes of set_adsr_mode.
inline constexpr std::uint32_t sas_curve_linear_increase = 0;
inline constexpr std::uint32_t sas_curve_linear_decrease = 1;
inline constexpr std::uint32_t sas_curve_linear_bent = 2;
inline constexpr std::uint32_t sas_curve_exponential_decrease = 3;
inline constexpr std::uint32_t sas_curve_exponential_increase = 4;
inline constexpr std::uint32_t sas_curve_direct = 5;

class SasCore {
public:
    static constexpr std::uint32_t max_voices = 32;

    // Voice numbers above 31 make every call below do nothing.
    void init(std::uint32_t grain, std::uint32_t voices, std::uint32_t mode);
    void set_voice(std::uint32_t v, std::uint32_t address, std::uint32_t size, bool loop);
    // loop_position: the sample to loop back to, negative for no loop.
    void set_voice_pcm(std::uint32_t v, std::uint32_t address, std::uint32_t size, std::int32_t loop_position);
    void set_pitch(std::uint32_t v, std::uint32_t pitch);
    void set_volume(std::uint32_t v, std::int32_t left, std::int32_t right);
    void set_simple_adsr(std::uint32_t v, std::uint32_t envelope1, std::uint32_t envelope2);
    void key_on(std::uint32_t v);
    void key_off(std::uint32_t v);
    // The rates of the curves whose bit is set in flags (1 attack, 2 decay,
    // 4 sustain, 8 release), on the height scale of envelope_height per
    // output frame; each becomes the nearest rate the envelope words hold.
    void set_adsr(std::uint32_t v, std::uint32_t flags, std::uint32_t attack, std::uint32_t decay,
                  std::uint32_t sustain, std::uint32_t release);
    // The curve shapes, flags as for set_adsr (see sas_curve_* below).
    void set_adsr_mode(std::uint32_t v, std::uint32_t flags, std::uint32_t attack, std::uint32_t decay,
                       std::uint32_t sustain, std::uint32_t release);
    // The level the decay ends at, on the envelope_height scale; the nearest
    // of the sixteen levels.
    void set_sustain_level(std::uint32_t v, std::uint32_t level);
    // The voice becomes a noise voice; frequency 0..63 sets how fast the
    // noise changes (higher is faster).
    void set_noise(std::uint32_t v, std::uint32_t frequency);
    // Bit i = voice i.
    void set_pause(std::uint32_t bits, bool paused);
    // Bit i: voice i is paused.
    std::uint32_t pause_flags() const;
    // Kept when 1..2048; false (and unchanged) otherwise.
    bool set_grain(std::uint32_t grain);
    void set_output_mode(std::uint32_t mode) { output_mode_ = mode; }
    std::uint32_t envelope_height(std::uint32_t v) const;
    // Bit i: voice i is not playing, for all 32 voices.
    std::uint32_t end_flag() const;
    // 2 × frames interleaved stereo values.
    void render(const kestle::GuestMemory& memory, std::int16_t* out, std::uint64_t frames);

    std::uint32_t grain() const { return grain_; }
    std::int32_t voice_count() const { return voice_count_; }
    std::uint32_t output_mode() const { return output_mode_; }
    const SasVoice& voice(std::uint32_t v) const { return voices_[v]; }

private:
    SasVoice& voice_with_envelope(std::uint32_t v);
    std::uint32_t grain_ = 256;
    std::int32_t voice_count_ = 32;
    std::uint32_t output_mode_ = 0;
    std::array<SasVoice, max_voices> voices_{};
};

// The core stored under a guest handle address, made on first use; cores
// are never erased.
SasCore& sas_core(std::uint32_t handle);

// One grain of the handle's core into the guest buffer at address:
// replacing its contents, or with mix added at the given volumes (4096 =
// full). A buffer outside guest memory drops the grain with a one-time
// message; the core advances either way.
void sas_output_grain(kestle::GuestMemory& memory, std::uint32_t handle, std::uint32_t address, bool mix,
                      std::uint32_t left = 0, std::uint32_t right = 0);

}  // namespace zorvik::audio
