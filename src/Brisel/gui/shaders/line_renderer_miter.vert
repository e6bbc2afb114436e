#version 450
#extension GL_GOOGLE_include_directive : require

// The join at the middle point b of three: six vertices forming the miter between the segments
// a-b and b-c, thickness pixels wide.

#include "include/brisel_camera.glsl"
#include "include/brisel_entity.glsl"
#include "include/line_data.glsl"
#include "include/screen_space.glsl"

layout(location = 0) in vec3 a;
layout(location = 1) in vec3 b;
layout(location = 2) in vec3 c;

// Weights of the three join offsets, per vertex.
const vec3 weights[6] = vec3[](vec3(0.0, 0.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0),
                               vec3(0.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0));

void main()
{
    const mat4 modelViewProjection = camera.projectionMatrix * camera.viewMatrix * entity.model;
    const vec4 c0 = modelViewProjection * vec4(a, 1.0);
    const vec4 c1 = modelViewProjection * vec4(b, 1.0);
    const vec4 c2 = modelViewProjection * vec4(c, 1.0);
    const vec2 s0 = viewport(c0);
    const vec2 s1 = viewport(c1);
    const vec2 s2 = viewport(c2);

    const vec2 tangent = normalize(normalize(s2 - s1) + normalize(s1 - s0));
    const vec2 miter = vec2(-tangent.y, tangent.x);
    const vec2 ab = s1 - s0;
    const vec2 cb = s1 - s2;
    const vec2 abNormal = normalize(vec2(-ab.y, ab.x));
    const vec2 cbNormal = -normalize(vec2(-cb.y, cb.x));
    const float sigma = sign(dot(ab + cb, miter));
    const float thickness = lineData.thickness;

    const vec2 p0 = (sigma < 0.0 ? abNormal : cbNormal) * 0.5 * thickness * sigma;
    const vec2 p1 = miter * 0.5 * sigma * thickness / clamp(dot(miter, abNormal), 0.25, 1.0);
    const vec2 p2 = (sigma < 0.0 ? cbNormal : abNormal) * 0.5 * thickness * sigma;

    const vec3 w = weights[gl_VertexIndex % 6];
    gl_Position = unproject(s1 + p0 * w.x + p1 * w.y + p2 * w.z, c1.z, c1.w);
}
