/*
 * Voices are read from guest memory, resampled, shaped by their envelopes and summed into 16-bit
 * stereo. The setters only change voice fields; key_on rewinds a voice and render moves it along,
 * fetching source samples as its pitch demands. Sample data or noise must be set before key_on,
 * which decides there whether the voice has anything to play. The envelope lives in two packed
 * words: set_simple_adsr stores them as given, the other envelope setters translate their values
 * into the same bits, and envelope_step decodes them. sas_output_grain joins it up by rendering
 * one grain and writing or mixing it into a guest buffer.
 */
#include "profiles/zorvik/hle/media/sas_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "runtime/guest_memory.h"

namespace zorvik::audio {

namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;

constexpr i32 block_samples = 28;
constexpr i32 full_height = 0x7FFF;

// The variable is looked up on the first call and the answer kept, so later changes to the
// environment have no effect. When it is set, voices play at full height and stop at once on
// key-off.
bool envelopes_off() {
    static const bool off = std::getenv("ZORVIK_SAS_NO_ENV") != nullptr;
    return off;
}

bool tracing() {
    static const bool on = std::getenv("ZORVIK_TRACE_AUDIO") != nullptr;
    return on;
}

// Totals for the trace line, shared by the cores and cleared after each print.
struct TraceCounters {
    u64 frames = 0;
    i32 peak = 0;
    u32 most_voices = 0;
    u64 key_ons = 0;
};

TraceCounters& trace_counters() {
    static TraceCounters counters;
    return counters;
}

i16 saturate(i32 value) { return static_cast<i16>(std::clamp(value, -32768, 32767)); }

// A height change and the number of output frames between two such changes.
struct Step {
    i32 step = 0;
    i32 interval = 1;
};

// Rate 11 is the turning point: lower rates make the step larger, higher ones space the steps out.
// Rate 13 steps once in 4 frames.
i32 interval_for(i32 rate) { return rate <= 11 ? 1 : 1 << (rate - 11); }

// -8 scaled by the rate, as the release and decay curves use it.
i32 falling_base(i32 rate) { return rate <= 11 ? -8 * (1 << (11 - rate)) : -8; }

Step sustain_step(i32 rate, bool increasing, bool exponential, i32 height) {
    // The upper five of the seven bits are the shift, the lower two choose the magnitude: 7 to 4
    // rising, 8 to 5 falling. Rate 45 is shift 11 with low bits 1, so +6 or -7 per frame.
    const i32 shift = (rate >> 2) & 0x1F;
    Step s;
    s.step = increasing ? 7 - (rate & 3) : (rate & 3) - 8;
    if (shift <= 11) {
        s.step *= 1 << (11 - shift);
    } else {
        s.interval = 1 << (shift - 11);
    }
    if (exponential) {
        if (!increasing) {
            // The fall shrinks with the height, which gives the exponential curve.
            s.step = s.step * height / 0x8000;
        } else if (height > 0x6000) {
            // A rising curve has no such scaling; above three quarters of full height it just
            // steps four times less often.
            s.interval *= 4;
        }
    }
    // Integer division can bring a small step to 0, which would hold the height in place for good.
    if (s.step == 0) s.step = increasing ? 1 : -1;
    return s;
}

Step envelope_step(const SasVoice& v) {
    const u32 e1 = v.envelope1;
    const u32 e2 = v.envelope2;
    const i32 height = v.envelope_height;
    Step s;
    switch (v.envelope_phase) {
    case 1: {
        // In the first word, bits 10 to 14 are the attack shift, 8 and 9 its magnitude and 15 the
        // bend. With all of them 0 the step is 7 << 11 = 14336, so the height goes 14336, 28672,
        // 32767.
        const i32 r = static_cast<i32>((e1 >> 10) & 0x1F);
        const i32 k = 7 - static_cast<i32>((e1 >> 8) & 3);
        s.step = std::max(r <= 11 ? k * (1 << (11 - r)) : k, 1);
        s.interval = interval_for(r);
        if ((e1 & 0x8000) != 0 && height > 0x6000) s.interval *= 4;
        break;
    }
    case 2: {
        const i32 r = static_cast<i32>((e1 >> 4) & 0xF);
        // Division truncates toward zero, so near the bottom the product becomes 0; the limit of
        // -1 keeps the decay moving to its level.
        s.step = std::min(height * falling_base(r) / 0x8000, -1);
        s.interval = interval_for(r);
        break;
    }
    case 3:
        s = sustain_step(static_cast<i32>((e2 >> 6) & 0x7F), (e2 & 0x4000) == 0, (e2 & 0x8000) != 0, height);
        break;
    case 4: {
        const i32 r = static_cast<i32>(e2 & 0x1F);
        s.step = falling_base(r);
        // Bit 5 of the second word selects the curved release, proportional to the height; without
        // it the fall is a straight line.
        if ((e2 & 0x20) != 0) s.step = s.step * height / 0x8000;
        s.step = std::min(s.step, -1);
        s.interval = interval_for(r);
        break;
    }
    default:
        break;
    }
    return s;
}

// Called once per output frame. A countdown of 0 makes the next call step at once, which is why
// key_on, key_off and the phase changes below set it; otherwise a new phase would first wait out
// the old interval.
void step_envelope(SasVoice& v) {
    v.envelope_countdown -= 1;
    if (v.envelope_countdown >= 1) return;
    const Step s = envelope_step(v);
    v.envelope_countdown = s.interval;
    v.envelope_height = std::clamp(v.envelope_height + s.step, 0, full_height);
    switch (v.envelope_phase) {
    case 1:
        if (v.envelope_height > 32766) {
            v.envelope_height = full_height;
            v.envelope_phase = 2;
            v.envelope_countdown = 0;
        }
        break;
    case 2: {
        const u32 level = v.envelope1 & 0xF;
        // Level 7 means 8 << 11 = 16384. Level 15 is a case of its own because 16 << 11 would be
        // one above full height.
        const i32 sustain = level == 0xF ? full_height : static_cast<i32>((level + 1) << 11);
        if (sustain >= v.envelope_height) {
            // The step may overshoot, so the height is set to the exact level before sustain
            // begins.
            v.envelope_height = sustain;
            v.envelope_phase = 3;
            v.envelope_countdown = 0;
        }
        break;
    }
    case 4:
        // Only release ends a voice here. A sustain that falls to 0 leaves it playing in silence
        // until key-off or the end of its data.
        if (v.envelope_height < 1) {
            v.envelope_phase = 0;
            v.envelope_height = 0;
            v.playing = false;
        }
        break;
    default:
        break;
    }
}

// One 16-byte PS-ADPCM block: a filter and shift byte, a flag byte and 28
// four-bit samples.
void decode_block(const kestle::GuestMemory& memory, SasVoice& v) {
    // Summed in 64 bits so that an offset near the 32-bit limit cannot wrap and pass the size
    // test.
    const u64 end = u64{v.read_offset} + 16;
    const unsigned char* block = end <= v.size ? memory.raw_pointer(v.address + v.read_offset, 16) : nullptr;
    if (block == nullptr || block[1] == 7) {
        v.ended = true;
        return;
    }
    const unsigned char flags = block[1];
    // Flag 4 marks this block as the loop start; it has to be noted before read_offset moves on.
    if ((flags & 0x04) != 0) v.loop_offset = v.read_offset;
    // Predictor weights in 1/64, hence the shift by 6 below. They apply to the last two decoded
    // samples, which carry over from block to block.
    static constexpr i32 coefficients[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    u32 filter = block[0] >> 4;
    if (filter > 4) filter = 0;
    i32 shift = block[0] & 0xF;
    if (shift > 12) shift = 9;
    const i32 k1 = coefficients[filter][0];
    const i32 k2 = coefficients[filter][1];
    for (i32 i = 0; i < block_samples; ++i) {
        const u32 byte = block[2 + i / 2];
        const u32 nibble = (i & 1) == 0 ? byte & 0xF : byte >> 4;
        // The nibble goes to the top of a 16-bit value so that its sign bit carries through the
        // shift: nibble F with shift 4 is -4096 >> 4 = -256. The low nibble of a byte comes first.
        i32 s = static_cast<i16>(static_cast<std::uint16_t>(nibble << 12)) >> shift;
        s += (k1 * v.history1 + k2 * v.history2) >> 6;
        const i16 sample = saturate(s);
        v.decoded[static_cast<std::size_t>(i)] = sample;
        v.history2 = v.history1;
        v.history1 = sample;
    }
    v.block_index = 0;
    if ((flags & 0x01) != 0) {
        // Loop end: back to the loop start when it repeats, else to the end.
        v.read_offset = (flags & 0x02) != 0 ? v.loop_offset : v.size;
    } else {
        v.read_offset += 16;
        // Covers looping data whose last block carries no end flag.
        if (u64{v.read_offset} + 16 > v.size && v.loop) v.read_offset = v.loop_offset;
    }
}

// The noise generator: a 15-bit shift register, one step per noise sample.
i16 next_noise(SasVoice& v) {
    // The new bit is the XOR of the top two. A register of 0 would stay 0 for good, so key_on
    // starts it at 1.
    const u32 bit = ((v.noise_state >> 14) ^ (v.noise_state >> 13)) & 1;
    v.noise_state = ((v.noise_state << 1) | bit) & 0x7FFF;
    return static_cast<i16>((v.noise_state & 1) != 0 ? 0x7FFF : -0x8000);
}

// Moves the source on by one sample. The old sample is kept because render interpolates between
// the two; running out of data sets ended, which render acts on.
void advance_source(const kestle::GuestMemory& memory, SasVoice& v) {
    v.previous_sample = v.current_sample;
    if (v.noise) {
        v.current_sample = next_noise(v);
        return;
    }
    if (v.pcm) {
        if (u64{v.read_offset} + 2 > v.size) {
            if (!v.loop) {
                v.ended = true;
                v.current_sample = 0;
                return;
            }
            // A loop position with no whole sample left after it falls back to the start of the
            // data.
            v.read_offset = u64{v.pcm_loop_offset} + 2 <= v.size ? v.pcm_loop_offset : 0;
        }
        const unsigned char* p = memory.raw_pointer(v.address + v.read_offset, 2);
        // Unmapped memory reads as silence and the position still moves on, so such a voice ends
        // or loops as usual.
        v.current_sample = p != nullptr ? static_cast<i16>(p[0] | (p[1] << 8)) : i16{0};
        v.read_offset += 2;
        return;
    }
    if (v.block_index >= block_samples) {
        decode_block(memory, v);
        if (v.ended) {
            v.current_sample = 0;
            return;
        }
    }
    v.current_sample = v.decoded[static_cast<std::size_t>(v.block_index)];
    v.block_index += 1;
}

// Envelope words for a voice that had none: straight to full height, held
// there, and gone at once on key-off, as a voice without an envelope plays.
constexpr u32 plain_envelope1 = 0x000F;
// Attack adds 14336 per frame and reaches full height on the third; sustain level 15 and a rising
// sustain hold it there. Release takes off 16384 per frame, so full height is gone on the second.
constexpr u32 plain_envelope2 = 0x0000;

// Height change per output frame of one curve step: magnitude k at shift r.
double rate_of(i32 r, i32 k) { return r <= 11 ? double(k) * double(1 << (11 - r)) : double(k) / double(1 << (r - 11)); }

// The shift (0..max_shift) and magnitude (one of first - 0..3, or first
// alone) whose rate comes nearest to target height units per frame; a
// target of 0 takes the slowest.
struct RateCode {
    i32 shift = 0;
    i32 magnitude_index = 0;  // 0..3, magnitude first - index
};

RateCode nearest_rate(double target, i32 max_shift, i32 first, i32 magnitudes) {
    // Starts from the slowest code, which a target of 0 returns and whose logarithm could not be
    // taken.
    RateCode best{max_shift, magnitudes - 1};
    if (target <= 0.0) return best;
    double best_distance = INFINITY;
    for (i32 r = 0; r <= max_shift; ++r) {
        for (i32 m = 0; m < magnitudes; ++m) {
            // Distances are compared as logarithms, so by ratio: being twice too fast counts the
            // same as twice too slow.
            const double distance = std::fabs(std::log2(rate_of(r, first - m)) - std::log2(target));
            if (distance < best_distance) {
                best_distance = distance;
                best = RateCode{r, m};
            }
        }
    }
    return best;
}

// A rate on the scale of envelope_height (full = 0x40000000) in the height
// units of the envelope words (full = 0x7FFF).
double word_units(u32 rate) { return double(rate) / 32768.0; }

// One buffer serves the cores in turn, so its contents hold only until the next grain is rendered.
std::vector<i16>& grain_scratch() {
    static std::vector<i16> scratch;
    return scratch;
}

}  // namespace

void SasCore::init(u32 grain, u32 voices, u32 mode) {
    // A grain out of range becomes 256 here, whereas set_grain refuses it and keeps the old one.
    grain_ = grain >= 1 && grain <= 2048 ? grain : 256;
    voice_count_ = static_cast<i32>(std::clamp<u32>(voices, 1, max_voices));
    output_mode_ = mode;
    voices_.fill(SasVoice{});
}

void SasCore::set_voice(u32 v, u32 address, u32 size, bool loop) {
    if (v >= max_voices) return;
    SasVoice& voice = voices_[v];
    voice.address = address;
    // Only whole 16-byte blocks count: 40 bytes become 32.
    voice.size = size & ~15u;
    voice.loop = loop;
    voice.pcm = false;
    voice.noise = false;
    voice.loop_offset = 0;
    voice.ended = address == 0 || size < 16;
}

void SasCore::set_voice_pcm(u32 v, u32 address, u32 size, i32 loop_position) {
    if (v >= max_voices) return;
    SasVoice& voice = voices_[v];
    voice.address = address;
    voice.size = size;
    // Position 0 loops to the first sample; only a negative one plays once.
    voice.loop = loop_position >= 0;
    voice.pcm = true;
    voice.noise = false;
    voice.loop_offset = 0;
    // Samples are two bytes wide, so position 100 is byte 200. The product is formed in 64 bits
    // and capped, as it could otherwise wrap to a small offset.
    voice.pcm_loop_offset = loop_position > 0 ? static_cast<u32>(std::min<u64>(u64{2} * static_cast<u32>(loop_position), 0xFFFFFFFEu)) : 0;
    voice.ended = address == 0 || size < 2;
}

void SasCore::set_pitch(u32 v, u32 pitch) {
    if (v >= max_voices) return;
    // The cap of 0x4000 is four source samples per output frame.
    voices_[v].pitch = static_cast<i32>(std::min<u32>(pitch, 0x4000));
}

void SasCore::set_volume(u32 v, i32 left, i32 right) {
    if (v >= max_voices) return;
    // Negative volumes are allowed and invert the signal.
    voices_[v].left_volume = std::clamp(left, -0x1000, 0x1000);
    voices_[v].right_volume = std::clamp(right, -0x1000, 0x1000);
}

void SasCore::set_simple_adsr(u32 v, u32 envelope1, u32 envelope2) {
    if (v >= max_voices) return;
    voices_[v].envelope1 = envelope1 & 0xFFFF;
    voices_[v].envelope2 = envelope2 & 0xFFFF;
    voices_[v].envelope_set = true;
}

void SasCore::key_on(u32 v) {
    if (v >= max_voices) return;
    SasVoice& voice = voices_[v];
    voice.read_offset = 0;
    voice.loop_offset = 0;
    // Marks the decoded block as used up, so the first fetch decodes from the start instead of
    // replaying old samples.
    voice.block_index = block_samples;
    voice.phase = 0;
    voice.history1 = 0;
    voice.history2 = 0;
    voice.previous_sample = 0;
    voice.current_sample = 0;
    voice.primed = false;
    voice.paused = false;
    voice.envelope_countdown = 0;
    // Recomputed from the address and size, so a voice that had run out can be started again.
    // Noise needs no data.
    voice.ended = !voice.noise && !(voice.address != 0 && voice.size >= (voice.pcm ? 2u : 16u));
    voice.noise_state = 1;
    voice.playing = !voice.ended;
    if (tracing()) trace_counters().key_ons += 1;
    if (voice.envelope_set && !envelopes_off()) {
        voice.envelope_phase = 1;
        voice.envelope_height = 0;
    } else {
        // Without an envelope the voice sits in sustain at full height, and render does not step
        // it.
        voice.envelope_phase = 3;
        voice.envelope_height = full_height;
    }
}

void SasCore::key_off(u32 v) {
    if (v >= max_voices || !voices_[v].playing) return;
    SasVoice& voice = voices_[v];
    if (voice.envelope_set && !envelopes_off()) {
        // The voice goes on playing through its release and stops when the height reaches 0.
        voice.envelope_phase = 4;
        voice.envelope_countdown = 0;
    } else {
        voice.playing = false;
        voice.envelope_phase = 0;
        voice.envelope_height = 0;
    }
}

void SasCore::set_pause(u32 bits, bool paused) {
    for (u32 v = 0; v < max_voices; ++v) {
        if ((bits >> v) & 1) voices_[v].paused = paused;
    }
}

SasVoice& SasCore::voice_with_envelope(u32 v) {
    // The parts a call sets are laid over the plain envelope until the voice
    // has words of its own.
    SasVoice& voice = voices_[v];
    if (!voice.envelope_set) {
        voice.envelope1 = plain_envelope1;
        voice.envelope2 = plain_envelope2;
        voice.envelope_set = true;
    }
    return voice;
}

void SasCore::set_adsr(u32 v, u32 flags, u32 attack, u32 decay, u32 sustain, u32 release) {
    if (v >= max_voices) return;
    SasVoice& voice = voice_with_envelope(v);
    u32 e1 = voice.envelope1;
    u32 e2 = voice.envelope2;
    if ((flags & 1) != 0) {
        // An attack of 0x50000 is 10 height units per frame, found at shift 10 with index 2, since
        // (7 - 2) << 1 = 10. The curve bit is outside the mask and is kept.
        const RateCode c = nearest_rate(word_units(attack), 31, 7, 4);
        e1 = (e1 & ~0x7F00u) | (u32(c.shift) << 10) | (u32(c.magnitude_index) << 8);
    }
    if ((flags & 2) != 0) {
        // A decay step is scaled by the height; its rate is the one at full height.
        const RateCode c = nearest_rate(word_units(decay), 15, 8, 1);
        e1 = (e1 & ~0x00F0u) | (u32(c.shift) << 4);
    }
    if ((flags & 4) != 0) {
        // Rising and falling magnitudes start at 7 and 8, so the direction stored now decides the
        // code. Turning it later through set_adsr_mode changes the magnitude by one.
        const bool increasing = (e2 & 0x4000) == 0;
        const RateCode c = nearest_rate(word_units(sustain), 31, increasing ? 7 : 8, 4);
        e2 = (e2 & ~0x1FC0u) | (((u32(c.shift) << 2) | u32(c.magnitude_index)) << 6);
    }
    if ((flags & 8) != 0) {
        const RateCode c = nearest_rate(word_units(release), 31, 8, 1);
        e2 = (e2 & ~0x001Fu) | u32(c.shift);
    }
    voice.envelope1 = e1;
    voice.envelope2 = e2;
}

void SasCore::set_adsr_mode(u32 v, u32 flags, u32 attack, u32 decay, u32 sustain, u32 release) {
    if (v >= max_voices) return;
    SasVoice& voice = voice_with_envelope(v);
    const auto exponential = [](u32 mode) {
        return mode == sas_curve_linear_bent || mode == sas_curve_exponential_decrease ||
               mode == sas_curve_exponential_increase;
    };
    if ((flags & 1) != 0) {
        // The words' only rising curve besides the straight one slows above
        // three quarters of full height, the bent line.
        voice.envelope1 = (voice.envelope1 & ~0x8000u) | (exponential(attack) ? 0x8000u : 0u);
    }
    // The words' decay curve is always exponential.
    (void)decay;
    if ((flags & 4) != 0) {
        const bool decreasing =
            sustain == sas_curve_linear_decrease || sustain == sas_curve_exponential_decrease;
        // Bit 14 makes sustain fall and bit 15 bends it. A shape that is neither falling nor
        // exponential clears both and gives a straight rise.
        voice.envelope2 = (voice.envelope2 & ~0xC000u) | (decreasing ? 0x4000u : 0u) |
                          (exponential(sustain) ? 0x8000u : 0u);
    }
    if ((flags & 8) != 0) {
        const bool curved = release == sas_curve_exponential_decrease || release == sas_curve_exponential_increase;
        voice.envelope2 = (voice.envelope2 & ~0x0020u) | (curved ? 0x0020u : 0u);
    }
}

void SasCore::set_sustain_level(u32 v, u32 level) {
    if (v >= max_voices) return;
    SasVoice& voice = voice_with_envelope(v);
    // Levels (i + 1) << 11 for i below 15, full height for 15.
    const double target = word_units(level);
    u32 best = 15;
    double best_distance = INFINITY;
    for (u32 i = 0; i < 16; ++i) {
        const double height = i == 15 ? double(full_height) : double((i + 1) << 11);
        // The strict comparison gives a tie to the lower level. A level of 0x20000000 is 16384
        // units, which matches index 7.
        if (const double distance = std::fabs(height - target); distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    voice.envelope1 = (voice.envelope1 & ~0xFu) | best;
}

void SasCore::set_noise(u32 v, u32 frequency) {
    if (v >= max_voices) return;
    SasVoice& voice = voices_[v];
    voice.noise = true;
    voice.pcm = false;
    voice.ended = false;
    // Clock value: shift in the high four bits, step in the low two, as the
    // envelope rates; 63 changes the noise at every output frame.
    const u32 f = std::min<u32>(frequency, 63);
    const i32 shift = static_cast<i32>(f >> 2);
    const i32 step = 4 + static_cast<i32>(f & 3);
    // The noise rate is stored as the pitch, so a later set_pitch replaces it. Frequency 40 has
    // shift 10 and step 4, giving 4096 >> 3 = 512, a new value every 8 frames; the lower limit
    // keeps frequency 0 from standing still.
    voice.pitch = std::clamp((step << shift) >> 3, 1, 0x4000);
}

u32 SasCore::pause_flags() const {
    u32 flags = 0;
    for (u32 v = 0; v < max_voices; ++v) {
        if (voices_[v].paused) flags |= 1u << v;
    }
    return flags;
}

bool SasCore::set_grain(u32 grain) {
    if (grain < 1 || grain > 2048) return false;
    grain_ = grain;
    return true;
}

u32 SasCore::envelope_height(u32 v) const {
    if (v >= max_voices) return 0;
    // Full height 0x7FFF comes out as 0x3FFF8000, just under the scale's 0x40000000.
    return static_cast<u32>(voices_[v].envelope_height) << 15;
}

u32 SasCore::end_flag() const {
    u32 flags = 0;
    for (u32 v = 0; v < max_voices; ++v) {
        // A paused voice is still playing and is not flagged; voices above the core's count are
        // reported too.
        if (!voices_[v].playing) flags |= 1u << v;
    }
    return flags;
}

void SasCore::render(const kestle::GuestMemory& memory, i16* out, u64 frames) {
    std::fill(out, out + frames * 2, i16{0});
    const bool trace = tracing();
    const u32 count = static_cast<u32>(voice_count_);
    if (trace) {
        u32 active = 0;
        for (u32 v = 0; v < count; ++v) active += voices_[v].playing ? 1 : 0;
        trace_counters().most_voices = std::max(trace_counters().most_voices, active);
    }
    const bool envelopes = !envelopes_off();
    for (u32 v = 0; v < count; ++v) {
        SasVoice& voice = voices_[v];
        // A paused voice is skipped whole, so its position and envelope stand still.
        if (!voice.playing || voice.paused) continue;
        if (!voice.primed) {
            voice.primed = true;
            // Two fetches are needed: the first sample ends up in previous_sample and the second
            // in current_sample, so that output begins on the first.
            advance_source(memory, voice);
            advance_source(memory, voice);
        }
        for (u64 j = 0; j < frames && voice.playing; ++j) {
            // Linear interpolation: between 100 and 300 at phase 1024 the result is 100 + (200 *
            // 1024 >> 12) = 150.
            i32 s = voice.previous_sample + (((voice.current_sample - voice.previous_sample) * voice.phase) >> 12);
            // Stepped before the height is applied, so the first frame of an attack is already
            // above 0.
            if (voice.envelope_phase != 0 && voice.envelope_set && envelopes) step_envelope(voice);
            s = (s * voice.envelope_height) >> 15;
            // The sum is limited after each voice, so once it clips, the order of the voices
            // affects the result.
            out[2 * j] = saturate(out[2 * j] + ((s * voice.left_volume) >> 12));
            out[2 * j + 1] = saturate(out[2 * j + 1] + ((s * voice.right_volume) >> 12));
            voice.phase += voice.pitch;
            // Each whole 4096 consumes one source sample; a pitch of 0x2000 fetches two per frame.
            while (voice.phase > 4095) {
                voice.phase -= 4096;
                advance_source(memory, voice);
            }
            // Checked after the frame is written, so the frame that uses up the data is still
            // heard.
            if (voice.ended) {
                voice.playing = false;
                voice.envelope_phase = 0;
                voice.envelope_height = 0;
                break;
            }
        }
    }
    if (trace) {
        TraceCounters& t = trace_counters();
        t.frames += frames;
        for (u64 i = 0; i < frames * 2; ++i) t.peak = std::max(t.peak, std::abs(i32{out[i]}));
        if (t.frames >= 44100) {
            std::fprintf(stdout, "[sas] frames=%llu peak=%d voices=%u key_ons=%llu\n",
                         static_cast<unsigned long long>(t.frames), t.peak, t.most_voices,
                         static_cast<unsigned long long>(t.key_ons));
            std::fflush(stdout);
            t = TraceCounters{};
        }
    }
}

SasCore& sas_core(u32 handle) {
    // A std::map does not move its elements, so references returned earlier stay valid as cores
    // are added.
    static std::map<u32, SasCore> cores;
    return cores[handle];
}

void sas_output_grain(kestle::GuestMemory& memory, u32 handle, u32 address, bool mix, u32 left, u32 right) {
    SasCore& core = sas_core(handle);
    const u32 n = core.grain();
    std::vector<i16>& scratch = grain_scratch();
    scratch.resize(u64{n} * 2);
    core.render(memory, scratch.data(), n);
    // The samples must fit in one mapped range of 4 bytes per frame. Rendering is already done by
    // now, so the voices have advanced even if the pointer is null.
    unsigned char* p = memory.raw_pointer(address, u64{n} * 4);
    if (p == nullptr) {
        log_once("sas-output", "[sas] output buffer is not a single mapped range; dropping the grain");
        return;
    }
    const i32 volumes[2] = {static_cast<i32>(std::min<u32>(left, 4096)), static_cast<i32>(std::min<u32>(right, 4096))};
    for (u64 i = 0; i < u64{n} * 2; ++i) {
        i32 value = scratch[i];
        if (mix) {
            const i32 guest = static_cast<i16>(p[2 * i] | (p[2 * i + 1] << 8));
            // The volume scales the core's sound, not what the guest buffer holds: 600 at volume
            // 2048 onto 1000 gives 1300. Even indices are left, odd ones right.
            value = saturate(guest + ((value * volumes[i & 1]) >> 12));
        }
        p[2 * i] = static_cast<unsigned char>(value & 0xFF);
        p[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
}

}  // namespace zorvik::audio
