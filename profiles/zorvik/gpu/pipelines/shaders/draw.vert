#version 450
#extension GL_GOOGLE_include_directive : require
// Vertices decoded on the CPU, repacked into the 40-byte GPU vertex.
#include "interface.glsl"
#include "vertex_common.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec2 in_texcoord;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec3 in_normal;

void main() { shade_vertex(in_position, in_texcoord, in_color, in_normal); }
