// The style's dark palette in every colour group, its own colours and its fonts.
#include "controller_test_support.h"

#include <controllers/app_style.h>

#include <QtGui/QFont>
#include <QtGui/QPalette>

#include <gtest/gtest.h>

#include <vector>

namespace OkrelTest {
namespace {

// Compares what a const AppStyle hands out with literal expected values. The first test takes the
// palette once and walks a table of roles, checking the brush in three colour groups and then the
// accessor that has to give the same colour. The other two cover the three colours that have no
// palette role in that table, and the four fonts.
TEST(AppStyleTest, PaletteHoldsTheDarkColoursInEveryGroup)
{
    struct Role
    {
        QPalette::ColorRole role;
        QColor colour;
        // Null where the table names no accessor for the role, as for WindowText; the comparison
        // after the group loop is then skipped.
        QColor (AppStyle::*property)() const;
    };
    const std::vector<Role> roles{
        { QPalette::Window, QColor(53, 53, 53), &AppStyle::background },
        { QPalette::WindowText, Qt::white, nullptr },
        { QPalette::Base, QColor(25, 25, 25), &AppStyle::base },
        { QPalette::AlternateBase, QColor(53, 53, 53), &AppStyle::alternateBase },
        { QPalette::ToolTipBase, QColor(53, 53, 53), &AppStyle::toolTipBase },
        { QPalette::ToolTipText, Qt::white, &AppStyle::toolTipText },
        { QPalette::Text, Qt::white, &AppStyle::text },
        { QPalette::Button, QColor(40, 40, 40), &AppStyle::button },
        { QPalette::ButtonText, Qt::white, &AppStyle::buttonText },
        { QPalette::BrightText, Qt::red, &AppStyle::brightText },
        { QPalette::Link, QColor(42, 130, 218), &AppStyle::link },
        { QPalette::Highlight, QColor(42, 130, 218), &AppStyle::highlight },
        { QPalette::HighlightedText, Qt::black, &AppStyle::highlightedText },
    };
    const AppStyle style;
    const QPalette palette = style.palette();
    for (const Role &role : roles) {
        SCOPED_TRACE(int(role.role));
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            const QBrush brush = palette.brush(group, role.role);
            EXPECT_EQ(brush.color(), role.colour) << "group " << int(group);
            // A brush with style NoBrush still reports a colour, so the colour check alone would
            // accept a role that paints nothing.
            EXPECT_EQ(brush.style(), Qt::SolidPattern);
            EXPECT_EQ(brush.color().alpha(), 255);
        }
        if (role.property) {
            EXPECT_EQ((style.*role.property)(), role.colour);
        }
    }
}

TEST(AppStyleTest, BuildsItsOwnColours)
{
    const AppStyle style;
    EXPECT_EQ(style.buttonHover(), QColor(69, 69, 69));
    EXPECT_EQ(style.buttonDisabled(), QColor(58, 58, 58));
    EXPECT_EQ(style.accent(), QColor(0x78, 0x3D, 0xBC));
    EXPECT_EQ(style.accent().alpha(), 255);
}

TEST(AppStyleTest, FontsAreSegoeUiAtTheirSizes)
{
    struct Case
    {
        QFont font;
        int pointSize;
    };
    const AppStyle style;
    for (const Case &c : { Case{ style.fontH1(), 40 }, Case{ style.fontH2(), 30 }, Case{ style.fontDefault(), 11 },
                           Case{ style.fontButton(), 10 } }) {
        SCOPED_TRACE(c.pointSize);
        // QFont::family gives the requested name, not the font the platform resolves it to, so
        // this holds where Segoe UI is not installed.
        EXPECT_EQ(c.font.family(), QStringLiteral("Segoe UI"));
        // A font sized in pixels would report -1 here.
        EXPECT_EQ(c.font.pointSize(), c.pointSize);
        EXPECT_EQ(c.font.weight(), QFont::Normal);
        EXPECT_FALSE(c.font.italic());
    }
}

} // namespace
} // namespace OkrelTest
