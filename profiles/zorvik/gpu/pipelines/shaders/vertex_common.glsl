// Transform, lighting and fog, shared by both vertex shaders.

layout(set = 1, binding = 1, std140) uniform Object {
    mat4 world;
    vec4 flags;  // y: vertices carry colours; w: material colour bits (1 ambient, 2 diffuse, 4 specular)
    vec4 emissive;  // w: specular power
    vec4 material_ambient;
    vec4 material_diffuse;   // w > 0.5: specular kept apart
    vec4 material_specular;  // w > 0.5: reverse normals
} object;

layout(location = 0) out vec2 frag_texcoord;
layout(location = 1) out vec4 frag_color;
layout(location = 2) out vec3 frag_specular;
layout(location = 3) out float frag_fog;
layout(location = 4) flat out vec4 frag_uv_rect;

// Lavapipe (Mesa 22) rebuilds a shader on every bind when a branch tests
// push-constant or uniform-block values alone, folding their values in, and
// never frees the old build: memory and JIT code grow every frame. Values
// that steer branches pass through steer() first; no draw has a negative
// vertex index, but the driver cannot know that and keeps one build.
float steer(float v) { return gl_VertexIndex < 0 ? 0.0 : v; }
int steer(int v) { return gl_VertexIndex < 0 ? 0 : v; }
uint steer(uint v) { return gl_VertexIndex < 0 ? 0u : v; }

vec3 safe_normalize(vec3 v) {
    float len = length(v);
    return len > 0.0 ? v / len : vec3(0.0, 0.0, 1.0);
}

void light_vertex(vec3 position, vec3 normal_in, vec4 color) {
    int mask = int(steer(object.flags.w) + 0.5);
    bool has_color = steer(object.flags.y) > 0.5;
    vec4 ambient_material = (has_color && (mask & 1) != 0) ? color : object.material_ambient;
    vec3 diffuse_material = (has_color && (mask & 2) != 0) ? color.rgb : object.material_diffuse.rgb;
    vec3 specular_material = (has_color && (mask & 4) != 0) ? color.rgb : object.material_specular.rgb;
    float power = object.emissive.w;

    vec3 world_position = (object.world * vec4(position, 1.0)).xyz;
    vec3 normal = safe_normalize(mat3(object.world) * normal_in);
    if (steer(object.material_specular.w) > 0.5) normal = -normal;

    vec3 sum = object.emissive.rgb + env.ambient.rgb * ambient_material.rgb;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (steer(env.light_position[i].w) < 0.5) continue;
        int type = int(steer(env.light_direction[i].w) + 0.5);
        int kind = int(steer(env.light_attenuation[i].w) + 0.5);
        vec3 to_light = env.light_position[i].xyz;
        float scale = 1.0;
        if (type != 0) {
            to_light = env.light_position[i].xyz - world_position;
            float d = length(to_light);
            vec3 k = env.light_attenuation[i].xyz;
            scale = clamp(1.0 / max(k.x + k.y * d + k.z * d * d, 1e-20), 0.0, 1.0);
        }
        to_light = safe_normalize(to_light);
        if (type == 2) {
            vec3 axis = safe_normalize(env.light_direction[i].xyz);
            float c = dot(axis, -to_light);
            scale *= c >= env.light_spot[i].y ? pow(max(c, 0.0), env.light_spot[i].x) : 0.0;
        }
        float n_dot_l = dot(normal, to_light);
        float diffuse = max(n_dot_l, 0.0);
        if (kind == 2) diffuse = pow(diffuse, power);
        sum += (env.light_ambient[i].rgb * ambient_material.rgb +
                env.light_diffuse[i].rgb * diffuse_material * diffuse) * scale;
        if (kind == 1 && n_dot_l >= 0.0) {
            vec3 h = safe_normalize(to_light + vec3(0.0, 0.0, 1.0));
            specular += env.light_specular[i].rgb * specular_material *
                        pow(max(dot(normal, h), 0.0), power) * scale;
        }
    }
    float alpha = env.ambient.a * ambient_material.a;
    if (steer(object.material_diffuse.w) > 0.5) {
        frag_specular = clamp(specular, 0.0, 1.0);
    } else {
        sum += specular;
        frag_specular = vec3(0.0);
    }
    frag_color = clamp(vec4(sum, alpha), 0.0, 1.0);
}

// position.w and the normal carry the texture clamp rectangle in through mode.
// The THROUGH build serves through-mode draws alone and the UNLIT build
// transformed draws without lighting: a software rasteriser runs every
// steered branch, the lighting loop too, for each vertex of the full build.
void shade_vertex(vec4 position, vec2 texcoord, vec4 color, vec3 normal) {
    vec2 scale = push.uv_transform.xy;
    vec2 offset = push.uv_transform.zw;
    frag_texcoord = texcoord * scale + offset;
    frag_color = color;
    frag_specular = vec3(0.0);
    frag_fog = 1.0;
    frag_uv_rect = vec4(-1e30, -1e30, 1e30, 1e30);
#ifndef UNLIT
#ifndef THROUGH
    if (steer(push.viewport.z) > 0.5)
#endif
    {
        vec4 r = vec4(normal, position.w);
        frag_uv_rect = vec4(r.xy * scale + offset, r.zw * scale + offset);
        gl_Position = vec4(position.x / push.viewport.x * 2.0 - 1.0, position.y / push.viewport.y * 2.0 - 1.0,
                           clamp(position.z / 65535.0, 0.0, 1.0), 1.0);
        return;
    }
#endif
#ifndef THROUGH
    int enables = steer(enable_bits());
    vec4 p = vec4(position.xyz, 1.0);
#ifndef UNLIT
    if ((enables & kEnableLighting) != 0) light_vertex(position.xyz, normal, color);
#endif
    if ((enables & kEnableFog) != 0) frag_fog = (dot(push.view_z, p) + env.fog.x) * env.fog.y;
    vec4 clip = push.transform * p;
    clip.z = (clip.z + clip.w) * 0.5;
    gl_Position = clip;
#endif
}
