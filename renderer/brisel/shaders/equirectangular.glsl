// Where a world direction falls in an equirectangular (latitude-longitude) image: u turns once
// around the vertical axis (0.5 looking along +x, growing towards +z), v runs from straight up (0)
// to straight down (1). Straight up and down, where the longitude is undefined, take u = 0.5.
vec2 equirectangularCoordinate(vec3 direction)
{
    const float pi = 3.14159265358979;
    const float length2 = dot(direction, direction);
    const vec3 d = length2 > 0.0 ? direction * inversesqrt(length2) : vec3(1.0, 0.0, 0.0);
    const float longitude = abs(d.x) + abs(d.z) > 0.0 ? atan(d.z, d.x) : 0.0;
    return vec2(longitude / (2.0 * pi) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / pi);
}
