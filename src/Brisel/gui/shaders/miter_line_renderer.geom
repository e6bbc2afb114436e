#version 450
#extension GL_GOOGLE_include_directive : require

// A line strip with adjacency drawn as mitred screen-space quads: each segment s1-s2 becomes a
// strip of four vertices, thickness pixels wide, its ends bent halfway towards the neighbours.

layout(lines_adjacency, invocations = 1) in;
layout(triangle_strip, max_vertices = 4) out;

#include "include/brisel_camera.glsl"
#include "include/line_data.glsl"
#include "include/screen_space.glsl"

layout(location = 0) noperspective out vec2 lineCenter;

vec2 perpendicular(vec2 d)
{
    return vec2(-d.y, d.x);
}

// lineCenter is the emitted pixel position projected orthogonally onto the infinite line through
// s1 and s2, in pixels.
void emit(vec2 pixel, vec4 clipPosition, vec2 s1, vec2 direction)
{
    lineCenter = s1 + direction * dot(pixel - s1, direction);
    gl_Position = unproject(pixel, clipPosition.z, clipPosition.w);
    EmitVertex();
}

void main()
{
    const vec2 s0 = viewport(gl_in[0].gl_Position);
    const vec2 s1 = viewport(gl_in[1].gl_Position);
    const vec2 s2 = viewport(gl_in[2].gl_Position);
    const vec2 s3 = viewport(gl_in[3].gl_Position);
    const vec2 m0 = perpendicular(s1 - s0);
    const vec2 m1 = perpendicular(s2 - s1);
    const vec2 m2 = perpendicular(s3 - s2);
    const vec2 e1 = normalize(m0 + m1);
    const vec2 e2 = normalize(m1 + m2);
    const float h = lineData.thickness * 0.5;
    const vec2 direction = normalize(s2 - s1);

    emit(s1 - e1 * h, gl_in[1].gl_Position, s1, direction);
    emit(s1 + e1 * h, gl_in[1].gl_Position, s1, direction);
    emit(s2 - e2 * h, gl_in[2].gl_Position, s1, direction);
    emit(s2 + e2 * h, gl_in[2].gl_Position, s1, direction);
    EndPrimitive();
}
