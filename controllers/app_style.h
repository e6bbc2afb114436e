/*
 * Offers one set of colours and fonts to QML as the singleton Style, and to C++ through the same
 * getters. Each property is declared CONSTANT, so QML bindings read it without listening for
 * changes; a value that could change while the program runs would need a notify signal instead.
 * The colours come from the palette or from fixed values, the fonts from members set at
 * construction.
 */
#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtQmlIntegration/qqmlintegration.h>

// Fixed colours, the dark palette the shell gives the whole application, and the menu's fonts.
// Constant: no settings, setters or signals.
class AppStyle : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Style)
    QML_SINGLETON

    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor base READ base CONSTANT)
    Q_PROPERTY(QColor alternateBase READ alternateBase CONSTANT)
    Q_PROPERTY(QColor toolTipBase READ toolTipBase CONSTANT)
    Q_PROPERTY(QColor toolTipText READ toolTipText CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor button READ button CONSTANT)
    Q_PROPERTY(QColor buttonHover READ buttonHover CONSTANT)
    Q_PROPERTY(QColor buttonDisabled READ buttonDisabled CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor buttonText READ buttonText CONSTANT)
    Q_PROPERTY(QColor brightText READ brightText CONSTANT)
    Q_PROPERTY(QColor link READ link CONSTANT)
    Q_PROPERTY(QColor highlight READ highlight CONSTANT)
    Q_PROPERTY(QColor highlightedText READ highlightedText CONSTANT)
    Q_PROPERTY(QPalette palette READ palette CONSTANT)
    Q_PROPERTY(QFont fontH1 READ fontH1 CONSTANT)
    Q_PROPERTY(QFont fontH2 READ fontH2 CONSTANT)
    Q_PROPERTY(QFont fontDefault READ fontDefault CONSTANT)
    Q_PROPERTY(QFont fontButton READ fontButton CONSTANT)

public:
    // The default argument matters: the QML engine creates the singleton itself and needs a
    // constructor it can call without arguments.
    explicit AppStyle(QObject *parent = nullptr);

    // The palette's colours of the active group.
    QColor background() const;
    QColor base() const;
    QColor alternateBase() const;
    QColor toolTipBase() const;
    QColor toolTipText() const;
    QColor text() const;
    QColor button() const;
    QColor buttonText() const;
    QColor brightText() const;
    QColor link() const;
    QColor highlight() const;
    QColor highlightedText() const;
    // Colours of the menu's own that the palette has no role for.
    QColor buttonHover() const;
    // Stands apart from the palette's disabled group, which has the same button colour as the
    // active one.
    QColor buttonDisabled() const;
    QColor accent() const;

    // Returned by value: a caller that alters its copy does not alter the style.
    QPalette palette() const { return m_palette; }
    QFont fontH1() const { return m_fontH1; }
    QFont fontH2() const { return m_fontH2; }
    QFont fontDefault() const { return m_fontDefault; }
    QFont fontButton() const { return m_fontButton; }

private:
    // Filled in the constructor and not written again, as CONSTANT demands.
    QPalette m_palette;
    QFont m_fontH1;
    QFont m_fontH2;
    QFont m_fontDefault;
    QFont m_fontButton;
};
