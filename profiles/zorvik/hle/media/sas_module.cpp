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

SasCore& core_of(const AllegrexContext& ctx) { return audio::sas_core(arg(ctx, 0)); }

// The handler shape of every call that only changes the core.
template <void (*Body)(SasCore&, const AllegrexContext&)>
void sas_call(Runtime&, AllegrexContext& ctx) {
    Body(core_of(ctx), ctx);
    kernel().finish(ctx, 0);
}

void init(SasCore& c, const AllegrexContext& ctx) { c.init(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }
void set_voice(SasCore& c, const AllegrexContext& ctx) {
    c.set_voice(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4) != 0);
}
void set_voice_pcm(SasCore& c, const AllegrexContext& ctx) {
    c.set_voice_pcm(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), static_cast<i32>(arg(ctx, 4)));
}
void set_pitch(SasCore& c, const AllegrexContext& ctx) { c.set_pitch(arg(ctx, 1), arg(ctx, 2)); }
void set_volume(SasCore& c, const AllegrexContext& ctx) {
    c.set_volume(arg(ctx, 1), static_cast<i32>(arg(ctx, 2)), static_cast<i32>(arg(ctx, 3)));
}
void set_adsr(SasCore& c, const AllegrexContext& ctx) { c.set_simple_adsr(arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }
void key_on(SasCore& c, const AllegrexContext& ctx) { c.key_on(arg(ctx, 1)); }
void key_off(SasCore& c, const AllegrexContext& ctx) { c.key_off(arg(ctx, 1)); }
void set_pause(SasCore& c, const AllegrexContext& ctx) { c.set_pause(arg(ctx, 1), arg(ctx, 2) != 0); }

void envelope_height(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).envelope_height(arg(ctx, 1))); }
void output_mode(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).output_mode()); }
void end_flag(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, core_of(ctx).end_flag()); }

void core(Runtime& runtime, AllegrexContext& ctx) {
    audio::sas_output_grain(runtime.memory(), arg(ctx, 0), arg(ctx, 1), false);
    kernel().finish(ctx, 0);
}

void core_with_mix(Runtime& runtime, AllegrexContext& ctx) {
    audio::sas_output_grain(runtime.memory(), arg(ctx, 0), arg(ctx, 1), true, arg(ctx, 2), arg(ctx, 3));
    kernel().finish(ctx, 0);
}

}  // namespace

void bind_sas_functions(HleRegistrar& registrar) {
    constexpr const char* module = "sceSasCore";
    registrar.add(module, "__sceSasInit", sas_call<init>);
    registrar.add(module, "__sceSasSetVoice", sas_call<set_voice>);
    registrar.try_add(module, "__sceSasSetVoicePCM", sas_call<set_voice_pcm>);
    registrar.add(module, "__sceSasSetPitch", sas_call<set_pitch>);
    registrar.add(module, "__sceSasSetVolume", sas_call<set_volume>);
    registrar.add(module, "__sceSasSetSimpleADSR", sas_call<set_adsr>);
    registrar.add(module, "__sceSasSetKeyOn", sas_call<key_on>);
    registrar.add(module, "__sceSasSetKeyOff", sas_call<key_off>);
    registrar.try_add(module, "__sceSasSetPause", sas_call<set_pause>);
    registrar.try_add(module, "__sceSasGetEnvelopeHeight", envelope_height);
    registrar.add(module, "__sceSasRevType", finish_with_zero);
    registrar.add(module, "__sceSasRevParam", finish_with_zero);
    registrar.add(module, "__sceSasRevEVOL", finish_with_zero);
    registrar.add(module, "__sceSasRevVON", finish_with_zero);
    registrar.add(module, "__sceSasGetOutputmode", output_mode);
    registrar.add(module, "__sceSasGetEndFlag", end_flag);
    registrar.add(module, "__sceSasCore", core);
    registrar.try_add(module, "__sceSasCoreWithMix", core_with_mix);
}

}  // namespace zorvik
