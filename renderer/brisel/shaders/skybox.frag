#version 450

// The sky's colour from an equirectangular image by direction. The material block (set 3,
// binding 0, 96 bytes) is laid out as the glossy material's; the sky reads:
//   diffuse       rgb: tint; w: strength
//   environment   y: brightness; z: exponent applied to the image's colour
// Image at set 4, binding 0.

#include "equirectangular.glsl"

layout(set = 3, binding = 0) uniform SkyboxMaterial {
    vec4 keyLight;
    vec4 reflectance;
    vec4 diffuse;
    vec4 ambient;
    vec4 highlight;
    vec4 environment;
} material;

layout(set = 4, binding = 0) uniform sampler2D skyTexture;

layout(location = 0) in vec3 skyDirection;

layout(location = 0) out vec4 fragColor;

void main()
{
    const vec3 sky = pow(texture(skyTexture, equirectangularCoordinate(skyDirection)).rgb,
                         vec3(max(material.environment.z, 0.0)));
    const vec3 color = sky * material.diffuse.rgb * material.diffuse.w * material.environment.y;
    fragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
