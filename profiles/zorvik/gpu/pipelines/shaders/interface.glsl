// The blocks every draw shader shares with the draw submission; the C++
// side is profiles/zorvik/gpu/shader_interface.h and must keep the same
// offsets (a test reads them back from the compiled modules).

layout(push_constant) uniform Push {
    mat4 transform;       // model to clip, column-major
    vec4 viewport;        // screen size of through-mode positions, through flag, enable bits (1 fog, 2 lit)
    vec4 texture_params;  // texture mode, texture function, alpha reference 0-255, alpha function
    vec4 uv_transform;    // scale u, v, offset u, v
    vec4 view_z;          // view-space depth row
} push;

layout(set = 1, binding = 0, std140) uniform Environment {
    vec4 ambient;
    vec4 fog;  // x added, y scale
    vec4 fog_color;
    vec4 light_position[4];     // w >= 0.5: light on
    vec4 light_direction[4];    // w: 0 directional, 1 point, 2 spot
    vec4 light_attenuation[4];  // w: 0 ambient and diffuse, 1 with specular, 2 powered diffuse
    vec4 light_spot[4];         // x exponent, y cut-off cosine
    vec4 light_ambient[4];
    vec4 light_diffuse[4];
    vec4 light_specular[4];
} env;

const int kEnableFog = 1;
const int kEnableLighting = 2;

int enable_bits() { return int(push.viewport.w + 0.5); }
