#version 450
#extension GL_GOOGLE_include_directive : require

// Keeps the fragments within thickness pixels of an edge, fading over the last pixel.

#include "include/brisel_camera.glsl"
#include "include/line_data.glsl"

layout(location = 0) noperspective in vec4 edgeA;
layout(location = 1) noperspective in vec4 edgeB;
layout(location = 2) flat in int configuration;

layout(location = 0) out vec4 fragColor;

// Squared distance from a point, given relative to a point of a line, to that line of the given
// unit direction.
float squaredDistanceToLine(vec2 fromPoint, vec2 direction)
{
    const float along = dot(fromPoint, direction);
    return abs(dot(fromPoint, fromPoint) - along * along);
}

void main()
{
    float d;
    if (configuration == 0) {
        d = min(edgeA.x, min(edgeA.y, edgeA.z));
    } else {
        // The edge through A, then the edge through B, then (configurations 1, 2 and 4) the edge
        // from A to B; the smallest wins.
        const vec2 AF = gl_FragCoord.xy - edgeA.xy;
        const vec2 BF = gl_FragCoord.xy - edgeB.xy;
        float smallest = min(squaredDistanceToLine(AF, edgeA.zw), squaredDistanceToLine(BF, edgeB.zw));
        if (configuration == 1 || configuration == 2 || configuration == 4)
            smallest = min(smallest, squaredDistanceToLine(AF, normalize(edgeB.xy - edgeA.xy)));
        d = sqrt(smallest);
    }

    const float thickness = lineData.thickness;
    if (d > thickness + 1.0)
        discard;
    const float mixVal = d < thickness - 1.0 ? 1.0 : exp2(-2.0 * (d - (thickness - 1.0)) * (d - (thickness - 1.0)));
    fragColor = lineData.color * mixVal;
}
