#version 450
#extension GL_GOOGLE_include_directive : require

// One screen-space quad per segment: six vertices whose template points run across and along the
// segment, its width thickness pixels whatever the depth.

#include "include/brisel_camera.glsl"
#include "include/brisel_entity.glsl"
#include "include/line_data.glsl"
#include "include/screen_space.glsl"

layout(location = 0) in vec3 a;
layout(location = 1) in vec3 b;

layout(location = 0) noperspective out vec2 lineCenter;

// (along x, across y, from a to b)
const vec3 templatePoints[6] = vec3[](vec3(0.0, -0.5, 0.0), vec3(0.0, -0.5, 1.0), vec3(0.0, 0.5, 1.0),
                                      vec3(0.0, -0.5, 0.0), vec3(0.0, 0.5, 1.0), vec3(0.0, 0.5, 0.0));

void main()
{
    const mat4 modelViewProjection = camera.projectionMatrix * camera.viewMatrix * entity.model;
    const vec4 c0 = modelViewProjection * vec4(a, 1.0);
    const vec4 c1 = modelViewProjection * vec4(b, 1.0);
    const vec2 s0 = viewport(c0);
    const vec2 s1 = viewport(c1);
    const vec2 x = normalize(s1 - s0);
    const vec2 y = vec2(-x.y, x.x);

    // Six vertices per segment; a draw of several segments in one instance repeats the template.
    const vec3 t = templatePoints[gl_VertexIndex % 6];
    const vec2 offset = (x * t.x + y * t.y) * lineData.thickness;
    const vec2 p = mix(s0 + offset, s1 + offset, t.z);
    const vec4 c = mix(c0, c1, t.z);
    lineCenter = mix(s0, s1, t.z);
    gl_Position = unproject(p, c.z, c.w);
}
