#version 450
#extension GL_EXT_multiview : require

// The video picture as a quad fitted into each eye's layer (view 0 left, view 1 right). Each eye
// samples its own half of a side-by-side or top-bottom frame, the left eye the left or upper one;
// `flipped` swaps the eyes. Zoom scales the fitted picture about the centre and the translation
// moves it, both in normalized device units, y pointing down.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;

layout(push_constant) uniform PushConstants {
    vec2 fitScale;
    uint flipped;
    uint layoutFlags; // 0x10000 side by side, 1 top-bottom
    vec2 translation;
    float zoom;
} frame;

layout(location = 0) out vec2 pictureCoord;

void main()
{
    const float eye = float(uint(gl_ViewIndex) ^ (frame.flipped & 1u));
    vec2 coord = texCoord;
    if ((frame.layoutFlags & 0x10000u) != 0u)
        coord.x = 0.5 * (coord.x + eye);
    if ((frame.layoutFlags & 1u) != 0u)
        coord.y = 0.5 * (coord.y + eye);
    pictureCoord = coord;
    gl_Position = vec4(position.xy * frame.fitScale * frame.zoom + frame.translation, position.z, 1.0);
}
