/*
 * Connects the game's sound calls to SasCore objects. At bind time each import name is paired with
 * a handler; at run time the handler finds its core from argument word 0, passes the other words
 * on and ends the call through kernel().finish. Setters are small bodies wrapped by sas_call,
 * which answers 0, while getters finish with the value the core reports. The two output calls
 * instead hand the raw handle and guest memory to audio::sas_output_grain. Nothing is stored here
 * between calls, so voice settings stay in the cores.
 */
#include "profiles/zorvik/hle/media/sas_module.h"

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "profiles/zorvik/hle/media/sas_core.h"
#include "runtime/runtime.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using audio::SasCore;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Gives a reference, so a body's changes land in the core itself and a later call with the same
// handle can build on them.
SasCore& core_of(const AllegrexContext& ctx) { return audio::sas_core(arg(ctx, 0)); }

// The handler shape of every call that only changes the core.
template <void (*Body)(SasCore&, const AllegrexContext&)>
void sas_call(Runtime&, AllegrexContext& ctx) {
    // The body returns nothing, so the game gets 0 even when the core leaves a value unchanged.
    // The body has to run before finish, which sets the call's result.
    Body(core_of(ctx), ctx);
    kernel().finish(ctx, 0);
}

void init(SasCore& c, const AllegrexContext& ctx) { c.init(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }
void set_voice(SasCore& c, const AllegrexContext& ctx) {
    // Word 4 is the first argument past a3, so it comes from t0. Any nonzero value counts as true,
    // not just 1.
    c.set_voice(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4) != 0);
}
void set_voice_pcm(SasCore& c, const AllegrexContext& ctx) {
    // The last word is signed for the core: a guest 0xFFFFFFFF arrives as -1, not as 4294967295.
    c.set_voice_pcm(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), static_cast<i32>(arg(ctx, 4)));
}
void set_pitch(SasCore& c, const AllegrexContext& ctx) { c.set_pitch(arg(ctx, 1), arg(ctx, 2)); }
void set_volume(SasCore& c, const AllegrexContext& ctx) {
    // Both volumes keep their sign through the casts: a guest word 0xFFFFF000 reaches the core as
    // -4096.
    c.set_volume(arg(ctx, 1), static_cast<i32>(arg(ctx, 2)), static_cast<i32>(arg(ctx, 3)));
}
void set_adsr(SasCore& c, const AllegrexContext& ctx) { c.set_simple_adsr(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }
void key_on(SasCore& c, const AllegrexContext& ctx) { c.key_on(arg(ctx, 1)); }
void key_off(SasCore& c, const AllegrexContext& ctx) { c.key_off(arg(ctx, 1)); }
void set_pause(SasCore& c, const AllegrexContext& ctx) { c.set_pause(arg(ctx, 1), arg(ctx, 2) != 0); }
// a2 the curves to change, a3 attack, t0 decay, t1 sustain, t2 release.
void set_full_adsr(SasCore& c, const AllegrexContext& ctx) {
    // Word 2 picks which curves change, so the four values after it must stay in the order attack,
    // decay, sustain, release.
    c.set_adsr(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4), arg(ctx, 5), arg(ctx, 6));
}
void set_adsr_mode(SasCore& c, const AllegrexContext& ctx) {
    // Takes its words in the same order as set_full_adsr, but hands them to the core's mode
    // setter.
    c.set_adsr_mode(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4), arg(ctx, 5), arg(ctx, 6));
}
void set_sustain_level(SasCore& c, const AllegrexContext& ctx) { c.set_sustain_level(arg(ctx, 1), arg(ctx, 2)); }
void set_noise(SasCore& c, const AllegrexContext& ctx) { c.set_noise(arg(ctx, 1), arg(ctx, 2)); }
// A grain outside 1..2048 leaves the core's grain as it was.
void set_grain(SasCore& c, const AllegrexContext& ctx) { c.set_grain(arg(ctx, 1)); }
void set_output_mode(SasCore& c, const AllegrexContext& ctx) { c.set_output_mode(arg(ctx, 1)); }

// Getters bypass sas_call because their result is the core's value instead of a fixed 0.
void envelope_height(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).envelope_height(arg(ctx, 1))); }
void output_mode(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).output_mode()); }
void end_flag(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).end_flag()); }
void pause_flag(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).pause_flags()); }
void grain(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).grain()); }

// a1: 32 words, voice i's height at word i.
void all_envelope_heights(Runtime& runtime, AllegrexContext& ctx) {
    const SasCore& c = core_of(ctx);
    // A null output address skips the writes, and the call still ends with 0.
    if (const u32 out = arg(ctx, 1); out != 0) {
        // Heights are packed words with no header: voice 3 is stored at out + 12, and 32 voices
        // fill 128 bytes.
        for (u32 v = 0; v < SasCore::max_voices; ++v) runtime.memory().store32(out + 4 * v, c.envelope_height(v));
    }
    kernel().finish(ctx, 0);
}

void core(Runtime& runtime, AllegrexContext& ctx) {
    // The false flag selects output without a mix, so words 2 and 3 are not read for this call.
    audio::sas_output_grain(runtime.memory(), arg(ctx, 0), arg(ctx, 1), false);
    kernel().finish(ctx, 0);
}

void core_with_mix(Runtime& runtime, AllegrexContext& ctx) {
    // Word 1 is passed as in core; the true flag brings in words 2 and 3 as the extra mix
    // arguments.
    audio::sas_output_grain(runtime.memory(), arg(ctx, 0), arg(ctx, 1), true, arg(ctx, 2), arg(ctx, 3));
    kernel().finish(ctx, 0);
}

}  // namespace

void bind_sas_functions(HleRegistrar& registrar) {
    constexpr const char* module = "sceSasCore";
    registrar.add(module, "__sceSasInit", sas_call<init>);
    registrar.add(module, "__sceSasSetVoice", sas_call<set_voice>);
    // try_add serves the imports a game may lack; add is kept for the rest of the table.
    registrar.try_add(module, "__sceSasSetVoicePCM", sas_call<set_voice_pcm>);
    registrar.add(module, "__sceSasSetPitch", sas_call<set_pitch>);
    registrar.add(module, "__sceSasSetVolume", sas_call<set_volume>);
    registrar.add(module, "__sceSasSetSimpleADSR", sas_call<set_adsr>);
    registrar.add(module, "__sceSasSetKeyOn", sas_call<key_on>);
    registrar.add(module, "__sceSasSetKeyOff", sas_call<key_off>);
    registrar.try_add(module, "__sceSasSetPause", sas_call<set_pause>);
    registrar.try_add(module, "__sceSasGetEnvelopeHeight", envelope_height);
    // The four reverb setters share finish_with_zero and run no SasCore body, so a game that
    // configures reverb changes no voice.
    registrar.add(module, "__sceSasRevType", finish_with_zero);
    registrar.add(module, "__sceSasRevParam", finish_with_zero);
    registrar.add(module, "__sceSasRevEVOL", finish_with_zero);
    registrar.add(module, "__sceSasRevVON", finish_with_zero);
    registrar.add(module, "__sceSasGetOutputmode", output_mode);
    registrar.add(module, "__sceSasGetEndFlag", end_flag);
    registrar.add(module, "__sceSasCore", core);
    registrar.try_add(module, "__sceSasCoreWithMix", core_with_mix);
    registrar.add(module, "__sceSasSetADSR", sas_call<set_full_adsr>);
    registrar.add(module, "__sceSasSetADSRmode", sas_call<set_adsr_mode>);
    registrar.add(module, "__sceSasSetSL", sas_call<set_sustain_level>);
    registrar.add(module, "__sceSasSetNoise", sas_call<set_noise>);
    registrar.add(module, "__sceSasGetAllEnvelopeHeights", all_envelope_heights);
    registrar.add(module, "__sceSasGetPauseFlag", pause_flag);
    registrar.add(module, "__sceSasGetGrain", grain);
    registrar.add(module, "__sceSasSetGrain", sas_call<set_grain>);
    registrar.add(module, "__sceSasSetOutputmode", sas_call<set_output_mode>);
}

}  // namespace zorvik
