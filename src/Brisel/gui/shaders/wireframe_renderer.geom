#version 450
#extension GL_GOOGLE_include_directive : require

// Screen-space wireframe: hands the fragment stage what it needs to measure each fragment's pixel
// distance to the triangle's edges. With every vertex in front of the camera (configuration 0) the
// vertices carry their heights over the opposite edges, which interpolate to the three distances.
// Otherwise they carry two points and directions of the visible edges.

layout(triangles, invocations = 1) in;
layout(triangle_strip, max_vertices = 3) out;

#include "include/brisel_camera.glsl"
#include "include/line_data.glsl"
#include "include/screen_space.glsl"

layout(location = 0) noperspective out vec4 edgeA;
layout(location = 1) noperspective out vec4 edgeB;
layout(location = 2) flat out int configuration;

// Per configuration: the points and the points their directions are taken from.
const int A[7] = int[](0, 0, 0, 0, 1, 1, 2);
const int B[7] = int[](1, 1, 2, 0, 2, 1, 2);
const int Ad[7] = int[](2, 2, 1, 1, 0, 0, 0);
const int Bd[7] = int[](2, 2, 1, 2, 0, 2, 1);

void main()
{
    const int cfg = 4 * int(gl_in[0].gl_Position.z < 0.0) + 2 * int(gl_in[1].gl_Position.z < 0.0)
            + int(gl_in[2].gl_Position.z < 0.0);
    if (cfg == 7)
        return;

    vec2 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = viewport(gl_in[i].gl_Position);

    vec4 vertexEdgeA[3];
    vec4 vertexEdgeB[3];
    if (cfg == 0) {
        const float a = length(p[1] - p[2]);
        const float b = length(p[0] - p[2]);
        const float c = length(p[0] - p[1]);
        const float alpha = acos((b * b + c * c - a * a) / (2.0 * b * c));
        const float beta = acos((a * a + c * c - b * b) / (2.0 * a * c));
        const float ha = abs(c * sin(beta));
        const float hb = abs(c * sin(alpha));
        const float hc = abs(b * sin(alpha));
        vertexEdgeA[0] = vec4(ha, 0.0, 0.0, 0.0);
        vertexEdgeA[1] = vec4(0.0, hb, 0.0, 0.0);
        vertexEdgeA[2] = vec4(0.0, 0.0, hc, 0.0);
        vertexEdgeB[0] = vertexEdgeB[1] = vertexEdgeB[2] = vec4(0.0);
    } else {
        vec4 sharedA;
        vec4 sharedB;
        sharedA.xy = p[A[cfg]];
        sharedB.xy = p[B[cfg]];
        sharedA.zw = normalize(sharedA.xy - p[Ad[cfg]]);
        sharedB.zw = normalize(sharedB.xy - p[Bd[cfg]]);
        vertexEdgeA[0] = vertexEdgeA[1] = vertexEdgeA[2] = sharedA;
        vertexEdgeB[0] = vertexEdgeB[1] = vertexEdgeB[2] = sharedB;
    }

    for (int i = 0; i < 3; ++i) {
        edgeA = vertexEdgeA[i];
        edgeB = vertexEdgeB[i];
        configuration = cfg;
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
