#version 450
// A stereo-image shader: a texture alone in set 2, no block around it, and a material block in set 4.
layout(set = 0, binding = 0) uniform TestEntity { mat4 model; } entity;
layout(set = 2, binding = 0) uniform sampler2D image;
layout(set = 4, binding = 0) uniform ImageMaterial { vec4 tint; } material;
layout(location = 0) out vec4 fragColor;
void main()
{
    const int x = int(gl_FragCoord.x);
    if (x == 0)
        fragColor = texture(image, vec2(0.5));
    else if (x == 1)
        fragColor = material.tint;
    else
        fragColor = entity.model[3];
}
