#version 450

// Where the device converts YCbCr while sampling, binding 0 gives RGB already. Otherwise the planes
// come as textures of their own: luma at binding 0, and either Cb and Cr at bindings 1 and 2, or
// both interleaved (NV12) at binding 1; this shader converts them with the frame's range and matrix.
// Packed, the processor converted the picture and applied its controls: it is only read.

// 0 converted by the sampler, 1 three planes, 2 NV12, 3 packed: the finished colour of each pixel
// in one texel at binding 0.
layout(constant_id = 0) const uint planeLayout = 0;
layout(constant_id = 1) const bool fullRange = false;
layout(constant_id = 2) const bool bt601 = false; // else BT.709
// Each luma texel falls on one pixel's centre: it is read as it is, which is what filtering gives
// there, at a fraction of the cost on a device that shades on the processor.
layout(constant_id = 3) const bool oneToOne = false;

layout(set = 0, binding = 0) uniform sampler2D picture;
layout(set = 0, binding = 1) uniform sampler2D chromaBlue;
layout(set = 0, binding = 2) uniform sampler2D chromaRed;

// The picture controls of the model materials (exposure.glsl), folded into one multiply and add.
layout(push_constant) uniform PushConstants {
    layout(offset = 32) float exposureScale;
    float exposureOffset;
} frame;

layout(location = 0) in vec2 pictureCoord;
layout(location = 0) out vec4 color;

vec3 exposed(vec3 rgb)
{
    return clamp(rgb * frame.exposureScale + frame.exposureOffset, 0.0, 1.0);
}

vec4 readPicture()
{
    return oneToOne ? texelFetch(picture, ivec2(pictureCoord * vec2(textureSize(picture, 0))), 0)
                    : texture(picture, pictureCoord);
}

// The picture controls act on the converted colours.
void main()
{
    if (planeLayout == 0u) {
        color = vec4(exposed(texture(picture, pictureCoord).rgb), 1.0);
        return;
    }
    if (planeLayout == 3u) {
        color = vec4(readPicture().rgb, 1.0);
        return;
    }
    float luma = readPicture().r;
    vec2 chroma = planeLayout == 2u ? texture(chromaBlue, pictureCoord).rg
                                    : vec2(texture(chromaBlue, pictureCoord).r, texture(chromaRed, pictureCoord).r);
    // 8-bit code values: limited range puts black at 16, white at 235 and zero chroma at 128 of
    // 224 steps; full range uses all 255 steps.
    if (fullRange) {
        chroma = (chroma * 255.0 - 128.0) / 255.0;
    } else {
        luma = (luma * 255.0 - 16.0) / 219.0;
        chroma = (chroma * 255.0 - 128.0) / 224.0;
    }
    const vec3 red = bt601 ? vec3(1.0, 0.0, 1.402) : vec3(1.0, 0.0, 1.5748);
    const vec3 green = bt601 ? vec3(1.0, -0.344136, -0.714136) : vec3(1.0, -0.187324, -0.468124);
    const vec3 blue = bt601 ? vec3(1.0, 1.772, 0.0) : vec3(1.0, 1.8556, 0.0);
    const vec3 ycbcr = vec3(luma, chroma);
    const vec3 rgb = clamp(vec3(dot(red, ycbcr), dot(green, ycbcr), dot(blue, ycbcr)), 0.0, 1.0);
    color = vec4(exposed(rgb), 1.0);
}
