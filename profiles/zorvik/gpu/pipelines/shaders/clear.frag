#version 450
// Clear-mode draws: the vertex colour and nothing else (no texture, fog,
// specular or alpha test apply). The draw shader's branches steer on values
// a software rasteriser may not fold, so it would run all of them over every
// pixel of the picture each time the game clears it.
layout(location = 0) in vec2 frag_texcoord;
layout(location = 1) in vec4 frag_color;
layout(location = 2) in vec3 frag_specular;
layout(location = 3) in float frag_fog;
layout(location = 4) flat in vec4 frag_uv_rect;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = frag_color;
}
