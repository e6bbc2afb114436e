// Writes the images the program reads from "assets/" at run time. They are made here, at build
// time, so that the program carries no image from elsewhere; every one is 8-bit RGBA PNG:
//
//   gltf/venice1-env-2k.png              2048 x 1024  equirectangular sky above a tiled ground, sun
//   gltf/venice1-env-spec0_05-512.png     512 x  256  the same environment blurred, for dull
//                                                     reflections and the sky box
//   white.png                               4 x    4  opaque white
//   normal.png                              4 x    4  flat tangent-space normal (128, 128, 255)
//   gltf/plate-varnholt.png               512 x  128  a number plate: white field, dark border and
//                                                     digits, a blue band on the left
//   gltf/plate-varnholt-normal.png        512 x  128  its normal map: border and digits raised
//   gltf/tire-normal.png                  256 x  256  a tyre tread's normal map (chevron grooves)
//   gltf/shadow-car-2-opaque.png          256 x  256  a soft car-sized shadow on white, opaque
//   cursor_billboard.png                   64 x   64  white ring on transparent
//   cursor_billboard_crosshair.png         64 x   64  white crosshair on transparent
//   cursor_billboard_dot.png               64 x   64  white dot on transparent
//
// Usage: generate_assets <output folder>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

Color operator*(Color c, float s)
{
    return { c.r * s, c.g * s, c.b * s, c.a * s };
}

Color operator+(Color x, Color y)
{
    return { x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a };
}

Color mix(Color x, Color y, float t)
{
    return x * (1.0f - t) + y * t;
}

float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Colours in 0..1, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;

    Image(int w, int h)
        : width(w)
        , height(h)
        , pixels(size_t(w) * size_t(h))
    {
    }
    Color &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Color &at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Every pixel from a function of its centre in 0..1, averaged over samples x samples points.
Image render(int width, int height, int samples, const std::function<Color(float u, float v)> &shade)
{
    Image image(width, height);
    const float weight = 1.0f / float(samples * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Color sum{ 0.0f, 0.0f, 0.0f, 0.0f };
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const float u = (float(x) + (float(sx) + 0.5f) / float(samples)) / float(width);
                    const float v = (float(y) + (float(sy) + 0.5f) / float(samples)) / float(height);
                    sum = sum + shade(u, v);
                }
            }
            image.at(x, y) = sum * weight;
        }
    }
    return image;
}

// A box blur of the given radius along x (wrapping around, as an equirectangular image does when
// wrap is true, else clamped at the edges) and then along y (clamped).
Image boxBlur(const Image &source, int radius, bool wrap)
{
    Image across(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            Color sum{ 0.0f, 0.0f, 0.0f, 0.0f };
            for (int d = -radius; d <= radius; ++d) {
                const int sx = wrap ? (x + d + source.width) % source.width : std::clamp(x + d, 0, source.width - 1);
                sum = sum + source.at(sx, y);
            }
            across.at(x, y) = sum * (1.0f / float(2 * radius + 1));
        }
    }
    Image result(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            Color sum{ 0.0f, 0.0f, 0.0f, 0.0f };
            for (int d = -radius; d <= radius; ++d)
                sum = sum + across.at(x, std::clamp(y + d, 0, source.height - 1));
            result.at(x, y) = sum * (1.0f / float(2 * radius + 1));
        }
    }
    return result;
}

bool write(const std::filesystem::path &folder, const std::string &name, const Image &image)
{
    std::vector<uint8_t> bytes(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Color &c = image.pixels[i];
        const std::array<float, 4> channels{ c.r, c.g, c.b, c.a };
        for (size_t k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<uint8_t>(std::lround(std::clamp(channels[k], 0.0f, 1.0f) * 255.0f));
    }
    const std::filesystem::path path = folder / name;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!stbi_write_png(path.string().c_str(), image.width, image.height, 4, bytes.data(), image.width * 4)) {
        std::fprintf(stderr, "generate_assets: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// --- The environment: a sky with a sun over a ground of large stone tiles.

Color environment(float u, float v)
{
    const float pi = std::numbers::pi_v<float>;
    // The inverse of the shaders' mapping: u = 0.5 looks along +x, v = 0 straight up.
    const float longitude = (u - 0.5f) * 2.0f * pi;
    const float polar = v * pi;
    const float x = std::sin(polar) * std::cos(longitude);
    const float y = std::cos(polar);
    const float z = std::sin(polar) * std::sin(longitude);

    const Color horizon{ 0.86f, 0.88f, 0.90f, 1.0f };
    if (y >= 0.0f) {
        const Color zenith{ 0.22f, 0.42f, 0.78f, 1.0f };
        Color sky = mix(horizon, zenith, std::pow(y, 0.45f));
        // The sun, high in the south-west of the picture, with a glow around it.
        const float sx = 0.45f, sy = 0.62f, sz = -0.64f;
        const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
        const float cosine = (x * sx + y * sy + z * sz) / length;
        const float glow = std::exp((cosine - 1.0f) * 60.0f) * 0.5f + (cosine > 0.9995f ? 1.0f : 0.0f);
        return sky + Color{ 1.0f, 0.92f, 0.75f, 0.0f } * glow;
    }
    // Tiles of 2 units on a ground one unit below the eye, fading into haze at the horizon.
    const float distance = 1.0f / -y;
    const float gx = x * distance;
    const float gz = z * distance;
    const bool odd = (int(std::floor(gx * 0.5f)) + int(std::floor(gz * 0.5f))) % 2 != 0;
    const float jointX = std::abs(gx * 0.5f - std::round(gx * 0.5f));
    const float jointZ = std::abs(gz * 0.5f - std::round(gz * 0.5f));
    const bool joint = std::min(jointX, jointZ) < 0.02f;
    const Color tile = joint ? Color{ 0.18f, 0.17f, 0.16f, 1.0f }
            : odd        ? Color{ 0.42f, 0.38f, 0.33f, 1.0f }
                         : Color{ 0.33f, 0.30f, 0.27f, 1.0f };
    return mix(tile, horizon, std::exp(-(-y) * 12.0f));
}

// --- The number plate: digits drawn as seven segments.

// Segments a to g of the digits 0 to 9, as bits 0 to 6.
constexpr std::array<uint8_t, 10> digitSegments{ 0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F };

// Whether a point of a digit cell (0..1 across, 0..1 down) lies on one of the digit's segments.
bool onDigit(int digit, float x, float y)
{
    const float t = 0.14f; // segment thickness
    const auto horizontal = [&](float centre) { return x > t && x < 1.0f - t && std::abs(y - centre) < t * 0.5f; };
    const auto vertical = [&](float left, float top, float bottom) {
        return std::abs(x - left) < t * 0.5f && y > top && y < bottom;
    };
    const std::array<bool, 7> segments{
        horizontal(t * 0.5f),                            // a: top
        vertical(1.0f - t * 0.5f, t * 0.5f, 0.5f),       // b: upper right
        vertical(1.0f - t * 0.5f, 0.5f, 1.0f - t * 0.5f), // c: lower right
        horizontal(1.0f - t * 0.5f),                     // d: bottom
        vertical(t * 0.5f, 0.5f, 1.0f - t * 0.5f),       // e: lower left
        vertical(t * 0.5f, t * 0.5f, 0.5f),              // f: upper left
        horizontal(0.5f),                                // g: middle
    };
    for (size_t s = 0; s < segments.size(); ++s) {
        if ((digitSegments[size_t(digit)] >> s & 1) && segments[s])
            return true;
    }
    return false;
}

// How raised the plate is at a point: 1 on the border and the digits, 0 on the field.
float plateHeight(float u, float v)
{
    const float width = 512.0f, height = 128.0f;
    const float px = u * width, py = v * height;
    if (px < 8.0f || px > width - 8.0f || py < 8.0f || py > height - 8.0f)
        return 1.0f;
    // Seven digits, "2025121", each cell 48 x 80 pixels, 14 apart, after the blue band.
    constexpr std::array<int, 7> digits{ 2, 0, 2, 5, 1, 2, 1 };
    const float cellWidth = 48.0f, cellHeight = 80.0f, gap = 14.0f, left = 76.0f, top = 24.0f;
    const float cx = (px - left) / (cellWidth + gap);
    const int index = int(std::floor(cx));
    if (index < 0 || index >= int(digits.size()) || py < top || py > top + cellHeight)
        return 0.0f;
    const float inCell = (px - left - float(index) * (cellWidth + gap)) / cellWidth;
    if (inCell > 1.0f)
        return 0.0f;
    return onDigit(digits[size_t(index)], inCell, (py - top) / cellHeight) ? 1.0f : 0.0f;
}

Color plate(float u, float v)
{
    const float px = u * 512.0f;
    if (plateHeight(u, v) > 0.5f)
        return { 0.08f, 0.08f, 0.10f, 1.0f };
    if (px < 56.0f)
        return { 0.0f, 0.2f, 0.6f, 1.0f };
    return { 0.93f, 0.93f, 0.90f, 1.0f };
}

// A tangent-space normal map of a height field (heights in 0..1 on a grid), slopes scaled by strength.
Image normalMap(const Image &heights, float strength, bool wrap)
{
    Image result(heights.width, heights.height);
    const auto h = [&](int x, int y) {
        x = wrap ? (x + heights.width) % heights.width : std::clamp(x, 0, heights.width - 1);
        y = wrap ? (y + heights.height) % heights.height : std::clamp(y, 0, heights.height - 1);
        return heights.at(x, y).r;
    };
    for (int y = 0; y < heights.height; ++y) {
        for (int x = 0; x < heights.width; ++x) {
            const float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * strength;
            // Image rows run down while the tangent frame's second axis runs up the texture.
            const float dy = (h(x, y - 1) - h(x, y + 1)) * 0.5f * strength;
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            result.at(x, y) = { (-dx / length) * 0.5f + 0.5f, (-dy / length) * 0.5f + 0.5f,
                                (1.0f / length) * 0.5f + 0.5f, 1.0f };
        }
    }
    return result;
}

// --- The tyre tread: chevron grooves around the tyre (along v), repeating eight times.

float treadHeight(float u, float v)
{
    const float chevron = v * 8.0f + std::abs(u - 0.5f) * 2.0f;
    const float phase = chevron - std::floor(chevron);
    const float groove = smoothstep(0.0f, 0.08f, phase) * (1.0f - smoothstep(0.72f, 0.8f, phase));
    const float centreGroove = smoothstep(0.02f, 0.04f, std::abs(u - 0.5f));
    return groove * centreGroove;
}

// --- The shadow under a car: a soft, rounded rectangle, longer than wide.

Color shadow(float u, float v)
{
    const float x = (u - 0.5f) / 0.26f;
    const float y = (v - 0.5f) / 0.42f;
    const float d = std::pow(std::abs(x), 4.0f) + std::pow(std::abs(y), 4.0f);
    const float darkness = 0.8f * (1.0f - smoothstep(0.25f, 1.6f, d));
    const float brightness = 1.0f - darkness;
    return { brightness, brightness, brightness, 1.0f };
}

// --- Cursor images: white shapes whose coverage is the alpha.

Color coverage(bool inside)
{
    return { 1.0f, 1.0f, 1.0f, inside ? 1.0f : 0.0f };
}

Color ring(float u, float v)
{
    const float r = std::hypot(u - 0.5f, v - 0.5f) * 64.0f;
    return coverage(r > 20.0f && r < 26.0f);
}

Color crosshair(float u, float v)
{
    const float x = std::abs(u - 0.5f) * 64.0f;
    const float y = std::abs(v - 0.5f) * 64.0f;
    const bool horizontal = y < 1.5f && x > 5.0f && x < 28.0f;
    const bool vertical = x < 1.5f && y > 5.0f && y < 28.0f;
    return coverage(horizontal || vertical);
}

Color dot(float u, float v)
{
    return coverage(std::hypot(u - 0.5f, v - 0.5f) * 64.0f < 7.0f);
}

Image flat(int width, int height, Color color)
{
    Image image(width, height);
    std::fill(image.pixels.begin(), image.pixels.end(), color);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_assets <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    const Image environmentSharp = render(2048, 1024, 2, environment);
    // The blurred map: each pixel averages a 4 x 4 block of a map twice as fine, then two box blurs
    // soften the tiles and the sun into what a slightly rough surface reflects.
    const Image environmentBlurred = boxBlur(boxBlur(render(512, 256, 4, environment), 4, true), 4, true);
    const Image plateColor = render(512, 128, 4, plate);
    const Image plateNormal = normalMap(boxBlur(render(512, 128, 4, [](float u, float v) {
                                                    const float h = plateHeight(u, v);
                                                    return Color{ h, h, h, 1.0f };
                                                }),
                                                1, false),
                                        2.0f, false);
    const Image treadNormal = normalMap(render(256, 256, 4, [](float u, float v) {
                                            const float h = treadHeight(u, v);
                                            return Color{ h, h, h, 1.0f };
                                        }),
                                        3.0f, true);

    bool ok = true;
    ok &= write(folder, "gltf/venice1-env-2k.png", environmentSharp);
    ok &= write(folder, "gltf/venice1-env-spec0_05-512.png", environmentBlurred);
    ok &= write(folder, "white.png", flat(4, 4, { 1.0f, 1.0f, 1.0f, 1.0f }));
    ok &= write(folder, "normal.png", flat(4, 4, { 128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f }));
    ok &= write(folder, "gltf/plate-varnholt.png", plateColor);
    ok &= write(folder, "gltf/plate-varnholt-normal.png", plateNormal);
    ok &= write(folder, "gltf/tire-normal.png", treadNormal);
    ok &= write(folder, "gltf/shadow-car-2-opaque.png", render(256, 256, 2, shadow));
    ok &= write(folder, "cursor_billboard.png", render(64, 64, 4, ring));
    ok &= write(folder, "cursor_billboard_crosshair.png", render(64, 64, 4, crosshair));
    ok &= write(folder, "cursor_billboard_dot.png", render(64, 64, 4, dot));
    return ok ? 0 : 1;
}
