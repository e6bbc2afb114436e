/*
 * Checks the scan code lookup from two sides. One test compares each code in a range with a
 * hand-written map, where a code absent from the map must give -1. The other turns the lookup
 * round, collecting the scan codes behind each key, so that two codes giving the same key show up
 * even if the map had the same slip.
 */
#include <VelGui/keys.h>
#include <VelGui/platform/win32/win32_scan_codes.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Every scan code with a key, written out independently of the table in the library.
const std::map<uint32_t, int32_t> &expectedKeys()
{
    // Built once, on the first call, and shared by later ones. Because one object is returned by
    // reference, an iterator from one call's find() may be compared with end() from another call.
    static const std::map<uint32_t, int32_t> keys = [] {
        std::map<uint32_t, int32_t> k;
        const int32_t digits[] = { 49, 50, 51, 52, 53, 54, 55, 56, 57, 48 };
        for (uint32_t i = 0; i < 10; ++i)
            k[0x02 + i] = digits[i];
        k[0x0C] = 45;
        k[0x0D] = 61;
        const int32_t topRow[] = { 81, 87, 69, 82, 84, 89, 85, 73, 79, 80 };
        for (uint32_t i = 0; i < 10; ++i)
            k[0x10 + i] = topRow[i];
        k[0x1A] = 91;
        k[0x1B] = 93;
        const int32_t homeRow[] = { 65, 83, 68, 70, 71, 72, 74, 75, 76 };
        for (uint32_t i = 0; i < 9; ++i)
            k[0x1E + i] = homeRow[i];
        k[0x27] = 59;
        k[0x28] = 39;
        k[0x29] = 96;
        k[0x2B] = 92;
        const int32_t bottomRow[] = { 90, 88, 67, 86, 66, 78, 77 };
        for (uint32_t i = 0; i < 7; ++i)
            k[0x2C + i] = bottomRow[i];
        k[0x33] = 44;
        k[0x34] = 46;
        k[0x35] = 47;
        k[0x39] = 32;
        k[0x01] = 256;
        k[0x1C] = 257;
        k[0x0F] = 258;
        k[0x0E] = 259;
        // Bit 0x100 makes a different scan code: 0x1C gives 257 but 0x11C gives 350. A lookup that
        // dropped the bit would merge such pairs.
        k[0x152] = 260;
        k[0x153] = 261;
        k[0x14D] = 262;
        k[0x14B] = 263;
        k[0x150] = 264;
        k[0x148] = 265;
        k[0x149] = 266;
        k[0x151] = 267;
        k[0x147] = 268;
        k[0x14F] = 269;
        k[0x3A] = 270;
        k[0x46] = 271;
        k[0x145] = 272;
        k[0x137] = 273;
        k[0x45] = 274;
        k[0x146] = 274;
        // Runs from 0x3B giving 275 to 0x44 giving 284. The keys carry on with 285 at 0x57, so the
        // scan codes jump where the keys do not.
        for (uint32_t i = 0; i < 10; ++i)
            k[0x3B + i] = 275 + static_cast<int32_t>(i);
        k[0x57] = 285;
        k[0x58] = 286;
        for (uint32_t i = 0; i < 11; ++i)
            k[0x64 + i] = 287 + static_cast<int32_t>(i);
        k[0x76] = 298;
        k[0x52] = 336;
        k[0x4F] = 337;
        k[0x50] = 338;
        k[0x51] = 339;
        k[0x4B] = 340;
        k[0x4C] = 341;
        k[0x4D] = 342; // keypad 6
        k[0x47] = 363; // keypad 7, which must not share keypad 6's code
        k[0x48] = 343;
        k[0x49] = 344;
        k[0x53] = 345;
        k[0x135] = 346;
        k[0x37] = 347;
        k[0x4A] = 348;
        k[0x4E] = 349;
        k[0x11C] = 350;
        k[0x59] = 351;
        k[0x2A] = 352;
        k[0x1D] = 353;
        k[0x38] = 354;
        k[0x15B] = 355;
        k[0x36] = 356;
        k[0x11D] = 357;
        k[0x138] = 360;
        k[0x15C] = 361;
        k[0x15D] = 362;
        return k;
    }();
    return keys;
}

TEST(ScanCodeTable, EveryScanCodeGivesItsKeyAndAllOthersNone)
{
    // Goes eight codes past 0x1FF, so 0x200 to 0x207 must give -1 and not wrap round to low
    // entries.
    for (uint32_t scanCode = 0; scanCode < 520; ++scanCode) {
        const auto it = expectedKeys().find(scanCode);
        const int32_t expected = it == expectedKeys().end() ? -1 : it->second;
        EXPECT_EQ(VelGui::scanCodeToKey(scanCode), expected) << "scan code 0x" << std::hex << scanCode;
    }
    EXPECT_EQ(VelGui::scanCodeToKey(0xFFFFFFFFu), -1);
}

TEST(ScanCodeTable, NoTwoKeysShareACodeExceptTheTwoPauseScanCodes)
{
    std::map<int32_t, std::set<uint32_t>> scanCodesOfKey;
    for (uint32_t scanCode = 0; scanCode < 512; ++scanCode)
        if (const int32_t key = VelGui::scanCodeToKey(scanCode); key != -1)
            scanCodesOfKey[key].insert(scanCode);
    for (const auto &[key, scanCodes] : scanCodesOfKey) {
        // Compares the whole set, so losing one of the two codes fails just as gaining a third
        // would.
        if (key == VelGui::KeyPause)
            EXPECT_EQ(scanCodes, (std::set<uint32_t>{ 0x45, 0x146 }));
        else
            EXPECT_EQ(scanCodes.size(), 1u) << "key " << key;
    }
    EXPECT_EQ(VelGui::scanCodeToKey(0x4D), VelGui::KeyKeypad6);
    EXPECT_EQ(VelGui::scanCodeToKey(0x47), VelGui::KeyKeypad7);
}

} // namespace
