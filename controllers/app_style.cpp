/*
 * Defines the application's fixed look: a dark palette, four font sizes and three extra colours.
 * The palette and fonts are built once in the constructor, and the colour getters then read the
 * palette, so a role changed in darkPalette() reaches both the palette handed out whole and the
 * single colour.
 */
#include "app_style.h"

namespace {

// "Segoe UI" is the program's face; where it is missing the font matcher takes the nearest one.
const QString fontFamily = QStringLiteral("Segoe UI");

// Roles not set here, such as Mid or Shadow, stay as a default-built QPalette leaves them.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(53, 53, 53);
    const QColor link(42, 130, 218);
    // Without a colour group, setColor sets every group at once with a solid brush.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, window);
    // The notes beside the pointer look like the menu's own tool tips: white on the window colour.
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(40, 40, 40));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::Highlight, link);
    // Black, unlike the other text roles, as selected text stands on the lighter blue of the
    // highlight.
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

} // namespace

// The numbers after the family are point sizes, so the fonts scale with the screen's logical
// resolution.
AppStyle::AppStyle(QObject *parent)
    : QObject(parent)
    , m_palette(darkPalette())
    , m_fontH1(fontFamily, 40)
    , m_fontH2(fontFamily, 30)
    , m_fontDefault(fontFamily, 11)
    , m_fontButton(fontFamily, 10)
{
}

// The group is named because color() with a role alone reads the palette's current group.
// darkPalette() sets the groups alike, so a disabled control gets no dimmer colour from these
// getters.
QColor AppStyle::background() const { return m_palette.color(QPalette::Active, QPalette::Window); }
QColor AppStyle::base() const { return m_palette.color(QPalette::Active, QPalette::Base); }
QColor AppStyle::alternateBase() const { return m_palette.color(QPalette::Active, QPalette::AlternateBase); }
QColor AppStyle::toolTipBase() const { return m_palette.color(QPalette::Active, QPalette::ToolTipBase); }
QColor AppStyle::toolTipText() const { return m_palette.color(QPalette::Active, QPalette::ToolTipText); }
QColor AppStyle::text() const { return m_palette.color(QPalette::Active, QPalette::Text); }
QColor AppStyle::button() const { return m_palette.color(QPalette::Active, QPalette::Button); }
QColor AppStyle::buttonText() const { return m_palette.color(QPalette::Active, QPalette::ButtonText); }
QColor AppStyle::brightText() const { return m_palette.color(QPalette::Active, QPalette::BrightText); }
QColor AppStyle::link() const { return m_palette.color(QPalette::Active, QPalette::Link); }
QColor AppStyle::highlight() const { return m_palette.color(QPalette::Active, QPalette::Highlight); }
QColor AppStyle::highlightedText() const { return m_palette.color(QPalette::Active, QPalette::HighlightedText); }
// A step lighter than the palette's Button colour of 40, so that the two can be told apart.
QColor AppStyle::buttonHover() const { return QColor(69, 69, 69); }
QColor AppStyle::buttonDisabled() const { return QColor(58, 58, 58); }
// Parsed from text at each call; a string that is no colour would give an invalid QColor rather
// than an error.
QColor AppStyle::accent() const { return QColor::fromString("#783DBC"); }

#include "moc_app_style.cpp"
