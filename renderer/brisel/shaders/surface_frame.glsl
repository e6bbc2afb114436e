// The tangent frame of a surface point from the screen derivatives of its position and texture
// coordinate, so that meshes need no tangents for normal maps. Returns false where the texture
// coordinate does not vary (no frame to speak of).
bool tangentFrame(vec3 normal, vec3 position, vec2 coordinate, out mat3 frame)
{
    const vec3 dp1 = dFdx(position);
    const vec3 dp2 = dFdy(position);
    const vec2 duv1 = dFdx(coordinate);
    const vec2 duv2 = dFdy(coordinate);
    const vec3 dp2perp = cross(dp2, normal);
    const vec3 dp1perp = cross(normal, dp1);
    const vec3 tangent = dp2perp * duv1.x + dp1perp * duv2.x;
    const vec3 bitangent = dp2perp * duv1.y + dp1perp * duv2.y;
    const float scale2 = max(dot(tangent, tangent), dot(bitangent, bitangent));
    if (!(scale2 > 1e-30)) {
        frame = mat3(1.0);
        return false;
    }
    const float invScale = inversesqrt(scale2);
    frame = mat3(tangent * invScale, bitangent * invScale, normal);
    return true;
}
