#version 450
#extension GL_EXT_multiview : require

// One eye's picture of a stereo photograph. The picture (without layout flags the whole image, else
// the eye's half) is fitted and centred: it covers fitScale of the view on each axis. A point q of
// the fitted, unzoomed picture (normalized device units, y down) shows at translation + zoom x q;
// a zoom of 0 or less counts as 1. View 0 (left eye) takes the left or upper half, view 1 the other;
// `flipped` swaps them. Outside the picture the view is black.
//
// The picture's colours take the exposure gain and contrast of the model materials.
//
// Where the eye's picture falls one to one onto the view's pixels (oneToOne), each pixel fetches
// its texel: filtering at the pixel's centre would blend in a neighbour wherever the interpolated
// coordinate is off by a little, and costs more.
//
// The block (set 3, binding 0, 48 bytes): fitScale, flipped, layoutFlags (1 top-bottom, 0x10000
// side by side), translation, zoom, evGain, contrast, oneToOne. The image is at set 2, binding 2.

layout(set = 2, binding = 2) uniform sampler2D picture;

layout(set = 3, binding = 0) uniform StereoImageMaterial {
    vec2 fitScale;
    uint flipped;
    uint layoutFlags;
    vec2 translation;
    float zoom;
    float evGain;
    float contrast;
    uint oneToOne;
} material;

#include "exposure.glsl"

layout(location = 0) in vec2 viewPoint;

layout(location = 0) out vec4 fragColor;

void main()
{
    const uint eyeIndex = uint(gl_ViewIndex) ^ (material.flipped & 1u);
    if (material.oneToOne != 0u) {
        ivec2 texel = ivec2(gl_FragCoord.xy);
        const ivec2 size = textureSize(picture, 0);
        if ((material.layoutFlags & 0x10000u) != 0u)
            texel.x += int(eyeIndex) * (size.x / 2);
        if ((material.layoutFlags & 1u) != 0u)
            texel.y += int(eyeIndex) * (size.y / 2);
        const vec3 fetched = texelFetch(picture, texel, 0).rgb;
        fragColor = vec4(applyExposureAndContrast(fetched, material.evGain, material.contrast), 1.0);
        return;
    }
    const float zoom = material.zoom > 0.0 ? material.zoom : 1.0;
    const vec2 q = (viewPoint - material.translation) / zoom;
    const vec2 coord = q / max(material.fitScale, vec2(1e-6)) * 0.5 + 0.5;
    const float eye = float(eyeIndex);
    vec2 imageCoord = clamp(coord, 0.0, 1.0);
    if ((material.layoutFlags & 0x10000u) != 0u)
        imageCoord.x = 0.5 * (imageCoord.x + eye);
    if ((material.layoutFlags & 1u) != 0u)
        imageCoord.y = 0.5 * (imageCoord.y + eye);
    // Sampled before the test, where every fragment of the quad still takes part in the derivatives.
    const vec3 color = applyExposureAndContrast(texture(picture, imageCoord).rgb, material.evGain, material.contrast);
    const bool inside = all(greaterThanEqual(coord, vec2(0.0))) && all(lessThanEqual(coord, vec2(1.0)));
    fragColor = vec4(inside ? color : vec3(0.0), 1.0);
}
