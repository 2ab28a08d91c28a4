#version 450
#extension GL_GOOGLE_include_directive : require
// Texture function, specular, fog and the alpha test. The specialised build
// drops the alpha test (and its discard) for pipelines that need none; the
// plain build (PLAIN) has no specialisation constant for weak drivers and
// always runs the test, so draws without one pass function 1. The UNTEXTURED
// builds serve through-mode draws without a texture: a software rasteriser
// would run the steered texture branch, sampling and all, for every pixel.
#include "interface.glsl"

layout(set = 0, binding = 0) uniform sampler2D guest_texture;

layout(location = 0) in vec2 frag_texcoord;
layout(location = 1) in vec4 frag_color;
layout(location = 2) in vec3 frag_specular;
layout(location = 3) in float frag_fog;
layout(location = 4) flat in vec4 frag_uv_rect;

layout(location = 0) out vec4 out_color;

#ifndef PLAIN
layout(constant_id = 0) const bool kAlphaTest = true;
#endif

// As steer() of the vertex shaders: lavapipe (Mesa 22) would rebuild this
// shader on every bind for branches on push constants alone. Fragment
// coordinates are never negative.
float steer(float v) { return gl_FragCoord.x < 0.0 ? 0.0 : v; }
int steer(int v) { return gl_FragCoord.x < 0.0 ? 0 : v; }

vec2 sharp_bilinear(vec2 uv) {
    vec2 size = vec2(textureSize(guest_texture, 0));
    vec2 t = uv * size - 0.5;
    vec2 base = floor(t);
    vec2 p = max(1.0 / max(fwidth(t), vec2(1e-6)), vec2(1.0));
    vec2 f = clamp((t - base - 0.5) * p + 0.5, 0.0, 1.0);
    return (base + f + 0.5) / size;
}

// GE test functions: 0 never, 1 always, then the comparisons.
bool alpha_passes(float alpha) {
    int function = int(steer(push.texture_params.w) + 0.5);
    float reference = push.texture_params.z / 255.0;
    switch (function) {
    case 0: return false;
    case 2: return abs(alpha - reference) < 0.002;
    case 3: return abs(alpha - reference) >= 0.002;
    case 4: return alpha < reference;
    case 5: return alpha <= reference;
    case 6: return alpha > reference;
    case 7: return alpha >= reference;
    default: return true;
    }
}

void main() {
    vec4 color = frag_color;
#ifndef UNTEXTURED
    float texture_mode = steer(push.texture_params.x);
    if (texture_mode > 0.5) {
        vec2 uv = texture_mode > 1.5 ? sharp_bilinear(frag_texcoord) : frag_texcoord;
        uv = clamp(uv, frag_uv_rect.xy, frag_uv_rect.zw);
        vec4 texel = texture(guest_texture, uv);
        int function = int(steer(push.texture_params.y) + 0.5);
        if (function == 0) {
            color *= texel;
        } else if (function == 1) {
            color.rgb = mix(color.rgb, texel.rgb, texel.a);
        } else if (function == 2) {
            color.rgb = mix(color.rgb, texel.rgb, texel.rgb);
            color.a *= texel.a;
        } else {
            color = texel;
        }
    }
#endif
    color.rgb = min(color.rgb + frag_specular, vec3(1.0));
    if ((steer(enable_bits()) & kEnableFog) != 0) {
        color.rgb = mix(env.fog_color.rgb, color.rgb, clamp(frag_fog, 0.0, 1.0));
    }
#ifdef PLAIN
    if (!alpha_passes(color.a)) discard;
#else
    if (kAlphaTest && !alpha_passes(color.a)) discard;
#endif
    out_color = color;
}
