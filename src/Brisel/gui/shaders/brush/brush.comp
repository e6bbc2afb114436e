#version 450

// Marks the voxels of a volume that spheres and cylinders cover. Coordinates are voxels with the
// origin in the volume's centre; the radii grow by a tenth. Uncovered voxels keep their value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(set = 0, binding = 0, r8) uniform image3D volumeTexture;

struct Primitive {
    vec4 position;                // xyz: centre
    vec4 radiusExtentAndTypeInfo; // x: radius, y: cylinder length, z: kind (1 sphere, else cylinder)
    vec4 orientation;             // xyz: cylinder axis
};

layout(set = 0, binding = 1, std430) buffer Primitives {
    Primitive primitives[];
};

void main()
{
    const ivec3 id = ivec3(gl_GlobalInvocationID);
    const ivec3 size = imageSize(volumeTexture);
    if (any(greaterThanEqual(id, size)))
        return;
    const vec3 q = vec3(id) - vec3(size) * 0.5;

    for (int i = 0; i < primitives.length(); ++i) {
        const float radius = 1.1 * primitives[i].radiusExtentAndTypeInfo.x;
        const float kind = primitives[i].radiusExtentAndTypeInfo.z;
        const vec3 centre = primitives[i].position.xyz;
        if (kind == 1.0) {
            const vec3 d = centre - q;
            if (dot(d, d) <= radius * radius) {
                imageStore(volumeTexture, id, vec4(1.0));
                return;
            }
        } else {
            const float extent = primitives[i].radiusExtentAndTypeInfo.y;
            const vec3 axis = primitives[i].orientation.xyz;
            const vec3 A = centre - axis * extent * 0.5;
            const vec3 B = centre + axis * extent * 0.5;
            const float t = dot(q - A, B - A) / dot(B - A, B - A);
            const vec3 d = A + t * (B - A) - q;
            if (t >= 0.0 && t <= 1.0 && dot(d, d) < radius * radius) {
                imageStore(volumeTexture, id, vec4(1.0));
                return;
            }
        }
    }
}
